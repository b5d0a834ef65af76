#pragma once
// A TCP listener with an accept thread and one owned thread per connection.
// The connection threads only call the handler; Stop() closes every socket
// and joins every thread, and is refused on a handler's own thread (it would
// join itself).
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/SocketResult.h"

namespace orb {

// One accepted connection. Write() and Shutdown() are safe from any thread
// while the server holds the connection.
class TTcpConnection {
 public:
  explicit TTcpConnection(int socket);
  ~TTcpConnection();
  TTcpConnection(const TTcpConnection&) = delete;
  TTcpConnection& operator=(const TTcpConnection&) = delete;

  uint32_t PeerAddress() const { return FPeerAddress; }
  uint16_t PeerPort() const { return FPeerPort; }
  uint32_t LocalAddress() const { return FLocalAddress; }
  uint16_t LocalPort() const { return FLocalPort; }
  TSocketResult Write(std::string_view bytes);
  void Shutdown();
  int Socket() const { return FSocket; }

 private:
  const int FSocket;
  uint32_t FPeerAddress = 0, FLocalAddress = 0;
  uint16_t FPeerPort = 0, FLocalPort = 0;
  std::mutex FWriteLock;  // lock rank 21, leaf: one writer at a time, so writes never interleave
};

class ITcpConnectionHandler {
 public:
  virtual ~ITcpConnectionHandler() = default;
  virtual void OnConnect(TTcpConnection& connection) = 0;
  // Bytes that arrived; the span is valid during the call only.
  virtual void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) = 0;
  // `reason` is Closed for an orderly end (or our own Shutdown), Failed with errno otherwise.
  virtual void OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) = 0;
};

class TTcpServer {
 public:
  explicit TTcpServer(ITcpConnectionHandler& handler, size_t maxConnections = 8);

  // Set before Start(). A connection that sends nothing for `timeoutMs`
  // (0: no limit) ends with reason TimedOut; one peer address holds at most
  // `maxPerPeer` connections at once (0: only the overall cap), so one host
  // cannot take every slot.
  void SetIdleTimeout(int timeoutMs) { FIdleTimeoutMs = timeoutMs; }
  void SetMaxPerPeer(size_t maxPerPeer) { FMaxPerPeer = maxPerPeer; }
  // When every slot is taken, a new connection closes the longest idle one
  // of the address holding the most (one not inside a handler call), so
  // that hosts sitting on slots cannot lock a newcomer out.
  void SetMakeRoomWhenFull(bool value) { FMakeRoomWhenFull = value; }
  ~TTcpServer();
  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;

  // Listens on `address` (0 = all) and `port` (0 = the system chooses).
  TSocketResult Start(uint32_t address, uint16_t port);
  bool Active() const { return FListenSocket.load() >= 0; }
  uint16_t Port() const { return FPort; }
  size_t ConnectionCount() const;
  // False (and nothing done) when called from one of this server's threads.
  bool Stop();

 private:
  struct TConnectionSlot {
    std::shared_ptr<TTcpConnection> connection;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> inHandler{false};
    std::atomic<uint64_t> lastActive{0};  // FActivity when bytes last came
    bool closedForRoom = false;           // FLock held
  };
  void AcceptLoop();
  void ServeConnection(TConnectionSlot& slot);
  void ReapFinished();  // joins the threads of ended connections; FLock held
  bool Holds(const TConnectionSlot& slot) const { return !slot.finished && !slot.closedForRoom; }
  size_t HeldCount() const;               // FLock held
  bool PeerOverCap(uint32_t peer) const;  // FLock held
  bool MakeRoom();                        // FLock held; false when no connection is idle
  bool OnOwnThread() const;

  ITcpConnectionHandler& FHandler;
  const size_t FMaxConnections;
  int FIdleTimeoutMs = 0;
  size_t FMaxPerPeer = 0;
  bool FMakeRoomWhenFull = false;
  std::atomic<uint64_t> FActivity{0};  // orders the connections by their last bytes
  std::atomic<int> FListenSocket{-1};
  uint16_t FPort = 0;
  std::thread FAcceptThread;
  mutable std::mutex FLock;  // lock rank 22, leaf: guards FConnections
  std::list<TConnectionSlot> FConnections;
  std::atomic<bool> FStopping{false};
};

}  // namespace orb
