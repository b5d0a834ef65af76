/*
 * Accepts TCP connections on one accept thread and gives each accepted connection its own thread,
 * which reads chunks and passes them to the handler. Each connection lives in a slot of
 * FConnections, which is guarded by FLock. The accept thread joins and erases finished slots
 * before it counts the held ones against the per-peer cap and the overall cap. When full, it can
 * evict a connection to make room. Stop() wakes accept() and every recv() with shutdown(), then
 * joins every thread.
 */
#include "platform/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <vector>

#include "platform/WorkerThread.h"

namespace orb {

namespace {

// On failure the outputs are left untouched, so they keep the caller's zeros. On success both
// values are in host order.
void ReadName(int socket, bool peer, uint32_t& address, uint16_t& port) {
  sockaddr_in name{};
  socklen_t length = sizeof name;
  const int rc = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&name), &length)
                      : getsockname(socket, reinterpret_cast<sockaddr*>(&name), &length);
  if (rc != 0) return;
  address = ntohl(name.sin_addr.s_addr);
  port = ntohs(name.sin_port);
}

}  // namespace

// The names are read once here, so the accessors return cached values that need no lock.
TTcpConnection::TTcpConnection(int socket) : FSocket(socket) {
  ReadName(socket, true, FPeerAddress, FPeerPort);
  ReadName(socket, false, FLocalAddress, FLocalPort);
}

// This runs when the last shared owner goes, normally when ReapFinished() or Stop() erases the
// slot after its thread has joined.
TTcpConnection::~TTcpConnection() { close(FSocket); }

// send() may take only part of the buffer, so it loops. The lock keeps one caller's message whole.
// MSG_NOSIGNAL turns a vanished peer into an EPIPE result instead of a SIGPIPE.
TSocketResult TTcpConnection::Write(std::string_view bytes) {
  std::lock_guard lock(FWriteLock);
  while (!bytes.empty()) {
    const ssize_t written = send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return TSocketResult::FromErrno(errno);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// shutdown() wakes a blocked recv() or poll() without freeing the descriptor number, so the
// connection thread never reads from a reused descriptor.
void TTcpConnection::Shutdown() { shutdown(FSocket, SHUT_RDWR); }

TTcpServer::TTcpServer(ITcpConnectionHandler& handler, size_t maxConnections)
    : FHandler(handler), FMaxConnections(maxConnections) {}

TTcpServer::~TTcpServer() { Stop(); }

// A second Start() while listening returns success and changes nothing. SO_REUSEADDR lets a
// restart bind even while old connections linger in TIME_WAIT.
TSocketResult TTcpServer::Start(uint32_t address, uint16_t port) {
  if (Active()) return {};
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return TSocketResult::FromErrno(errno);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(address);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(fd, SOMAXCONN) != 0) {
    const TSocketResult failed = TSocketResult::FromErrno(errno);
    close(fd);
    return failed;
  }
  uint32_t boundAddress = 0;
  // Reading the bound name back makes Port() report the system's choice when `port` was 0.
  ReadName(fd, false, boundAddress, FPort);
  FStopping = false;
  FListenSocket.store(fd);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
  return {};
}

size_t TTcpServer::ConnectionCount() const {
  std::lock_guard lock(FLock);
  return HeldCount();
}

size_t TTcpServer::HeldCount() const {
  size_t count = 0;
  for (const TConnectionSlot& slot : FConnections) count += Holds(slot) ? 1 : 0;
  return count;
}

// accept4() blocks with no lock held, so Stop() can wake it through shutdown() of the listening
// socket.
void TTcpServer::AcceptLoop() {
  pthread_setname_np(pthread_self(), "TcpAccept");
  for (;;) {
    sockaddr_in peerName{};
    socklen_t peerLength = sizeof peerName;
    const int client = accept4(FListenSocket.load(), reinterpret_cast<sockaddr*>(&peerName),
                               &peerLength, SOCK_CLOEXEC);
    // Stop() sets FStopping before it shuts the socket down, so a connection accepted in that
    // window is closed, not served.
    if (FStopping) {
      if (client >= 0) close(client);
      return;
    }
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down
    }
    const int one = 1;
    // Replies go out at once instead of waiting to coalesce with later bytes.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(FLock);
    ReapFinished();
    const bool full = HeldCount() >= FMaxConnections;
    // For example, with a cap of 8 and 8 held, a newcomer is refused unless make-room is on and
    // MakeRoom() finds an idle slot. The evicted slot stops counting at once, though it stays in
    // the list until reaped.
    if (PeerOverCap(ntohl(peerName.sin_addr.s_addr)) ||
        (full && !(FMakeRoomWhenFull && MakeRoom()))) {
      close(client);  // over the cap: refused by closing at once
      continue;
    }
    // List elements never move, so the thread may keep a reference to its slot until the slot is
    // erased after join.
    TConnectionSlot& slot = FConnections.emplace_back();
    slot.lastActive = ++FActivity;
    slot.connection = std::make_shared<TTcpConnection>(client);
    slot.thread = std::thread([this, &slot] { ServeConnection(slot); });
  }
}

// recv() returning 0 (orderly end or our own Shutdown()) leaves the reason as Closed.
void TTcpServer::ServeConnection(TConnectionSlot& slot) {
  pthread_setname_np(pthread_self(), "TcpConnection");
  TTcpConnection& connection = *slot.connection;
  FHandler.OnConnect(connection);
  std::array<uint8_t, 65536> chunk;
  TSocketResult reason = TSocketResult::Of(TSocketStatus::Closed);
  for (;;) {
    if (FIdleTimeoutMs > 0) {
      pollfd entry{connection.Socket(), POLLIN, 0};
      const int ready = poll(&entry, 1, FIdleTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        reason = TSocketResult::Of(TSocketStatus::TimedOut);
        break;
      }
    }
    const ssize_t got = recv(connection.Socket(), chunk.data(), chunk.size(), 0);
    if (got > 0) {
      // While inHandler is set, MakeRoom() skips this slot. lastActive takes a global counter,
      // which gives an order, not a time.
      slot.inHandler = true;
      slot.lastActive = ++FActivity;
      FHandler.OnData(connection, std::span<const uint8_t>(chunk.data(), static_cast<size_t>(got)));
      slot.inHandler = false;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Errors during Stop() come from our own shutdown, so they are reported as Closed.
    if (got < 0 && !FStopping) reason = TSocketResult::FromErrno(errno);
    break;
  }
  FHandler.OnDisconnect(connection, reason);
  // The descriptor is closed when the slot is reaped; the peer learns of
  // the end now.
  connection.Shutdown();
  // Set last, so a reaper's join() never waits on a handler call.
  slot.finished = true;
}

// With a limit of 2 and a peer already holding 2, the count is 2 >= 2 and the newcomer is refused.
// A limit of 0 turns the check off.
bool TTcpServer::PeerOverCap(uint32_t peer) const {
  if (FMaxPerPeer == 0) return false;
  size_t count = 0;
  for (const TConnectionSlot& slot : FConnections)
    count += Holds(slot) && slot.connection->PeerAddress() == peer ? 1 : 0;
  return count >= FMaxPerPeer;
}

// Picks the slot whose peer holds the most connections, ties going to the smallest lastActive. For
// example, with A holding 3 and B holding 1, A's least recently active slot is chosen. It returns
// false when every candidate is inside a handler.
bool TTcpServer::MakeRoom() {
  std::map<uint32_t, size_t> held;
  for (const TConnectionSlot& slot : FConnections)
    if (Holds(slot)) ++held[slot.connection->PeerAddress()];
  TConnectionSlot* oldest = nullptr;
  size_t oldestHolds = 0;
  for (TConnectionSlot& slot : FConnections) {
    if (!Holds(slot) || slot.inHandler) continue;
    const size_t holds = held[slot.connection->PeerAddress()];
    if (oldest == nullptr || holds > oldestHolds ||
        (holds == oldestHolds && slot.lastActive < oldest->lastActive)) {
      oldest = &slot;
      oldestHolds = holds;
    }
  }
  if (oldest == nullptr) return false;
  // Its thread sees the end and finishes; the slot is reaped later.
  oldest->closedForRoom = true;
  oldest->connection->Shutdown();
  return true;
}

// join() here returns promptly because `finished` is only set as the thread ends. Erasing the slot
// drops the server's share of the connection.
void TTcpServer::ReapFinished() {
  for (auto it = FConnections.begin(); it != FConnections.end();) {
    if (!it->finished) {
      ++it;
      continue;
    }
    it->thread.join();
    it = FConnections.erase(it);
  }
}

// Stop() must not join the thread it runs on.
bool TTcpServer::OnOwnThread() const {
  if (FAcceptThread.get_id() == std::this_thread::get_id()) return true;
  std::lock_guard lock(FLock);
  for (const TConnectionSlot& slot : FConnections)
    if (slot.thread.get_id() == std::this_thread::get_id()) return true;
  return false;
}

bool TTcpServer::Stop() {
  if (OnOwnThread()) return false;
  const int fd = FListenSocket.load();
  if (fd < 0) return true;
  FStopping = true;
  // This wakes accept(). The accept thread sees FStopping and returns without adding slots.
  shutdown(fd, SHUT_RDWR);  // wakes accept()
  if (FAcceptThread.joinable()) FAcceptThread.join();
  std::list<TConnectionSlot> ending;
  {
    std::lock_guard lock(FLock);
    for (TConnectionSlot& slot : FConnections) slot.connection->Shutdown();
    // splice keeps the nodes in place, so the threads' slot references stay valid. The joins
    // happen outside FLock because a handler calling ConnectionCount() would otherwise wait
    // forever on the lock held by the joiner.
    ending.splice(ending.end(), FConnections);
  }
  for (TConnectionSlot& slot : ending) slot.thread.join();
  // The listening socket is closed only after every thread has ended, so Active() stays true until
  // then.
  close(FListenSocket.exchange(-1));
  return true;
}

}  // namespace orb
