#pragma once
// A blocking TCP client with deadlines on every call, as the short request
// connections of network counters need: connect, write, read one line or a
// fixed number of bytes, close. Shutdown() may be called from another thread
// to wake a call that blocks; everything else belongs to one thread.
#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SocketResult.h"

namespace orb {

class TTcpClient {
 public:
  TTcpClient() = default;
  ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  TSocketResult Connect(uint32_t address, uint16_t port, int timeoutMs);
  // The kernel's send buffer of the next connections (0: the system's
  // default); a small one makes a stalled peer show early.
  void SetSendBufferSize(int bytes) { FSendBufferSize = bytes; }
  bool Connected() const { return FSocket.load() >= 0; }
  // The address of our end of the connection (host order), 0 when closed.
  uint32_t LocalAddress() const;

  TSocketResult Write(std::string_view bytes, int timeoutMs);
  // Bytes up to and without CR LF; at most `maxLength` bytes are taken before
  // the line counts as ended, so a peer without line ends cannot grow it.
  TSocketResult ReadLine(std::string& line, size_t maxLength, int timeoutMs);
  // Exactly `count` bytes appended to `bytes`, or what came before the end.
  TSocketResult ReadExact(std::string& bytes, size_t count, int timeoutMs);

  // Wakes a blocked call and ends the connection for both directions; safe
  // from any thread.
  void Shutdown();
  // Shutdown() for good: every later Connect() fails with ECANCELED, so a
  // request that had not connected yet cannot block its owner's end.
  void Cancel();
  void Close();

 private:
  // Waits until the socket is readable (or writable) before `deadlineMs`.
  TSocketResult WaitReady(short events, int64_t deadlineMs) const;
  // Fills FPending from the socket once.
  TSocketResult Fill(int64_t deadlineMs);

  std::mutex FCloseLock;  // lock rank 20, leaf: Shutdown() never meets a descriptor that Close() reuses
  std::atomic<int> FSocket{-1};
  std::atomic<bool> FCancelled{false};
  int FSendBufferSize = 0;
  std::string FPending;  // bytes read past the last line
};

// Milliseconds of the steady clock; socket deadlines are counted on it.
int64_t SocketNowMs();

}  // namespace orb
