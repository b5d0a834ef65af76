/*
 * A TCP client that looks blocking but runs a non-blocking socket. Each call turns its timeout
 * into a deadline on the steady clock and polls between non-blocking connect, send and recv
 * attempts. Received bytes collect in FPending, so ReadLine and ReadExact can hand out CRLF-ended
 * lines or exact byte counts and keep the rest for the next call. The descriptor sits in an atomic
 * that Close swaps to -1 under FCloseLock, which lets Shutdown or Cancel act from another thread
 * while a call waits.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace orb {

TSocketResult TSocketResult::FromErrno(int errorNumber) {
  return {TSocketStatus::Failed, errorNumber, std::strerror(errorNumber)};
}

// The client's own timeout and close statuses give `noConnection`. A failed call is sorted by its
// errno.
std::string SocketErrorText(const TSocketResult& result, std::string_view noConnection,
                            std::string_view prefix) {
  switch (result.status) {
    case TSocketStatus::Ok:
      return std::string();
    case TSocketStatus::TimedOut:
    case TSocketStatus::Closed:
      return std::string(noConnection);
    case TSocketStatus::Failed:
      break;
  }
  switch (result.errorNumber) {
    case ECONNRESET:
    case EPIPE:
    case ETIMEDOUT:
    case EAGAIN:
    case ECONNREFUSED:
      return std::string(noConnection);
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "No connection to network";
    default:
      return std::string(prefix) + "SocketError(" + std::to_string(result.errorNumber) + "): " + result.text;
  }
}

// The steady clock keeps deadlines unaffected by changes to the wall clock.
int64_t SocketNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TTcpClient::~TTcpClient() { Close(); }

// Closes any earlier socket and drops its pending bytes before opening a new one.
TSocketResult TTcpClient::Connect(uint32_t address, uint16_t port, int timeoutMs) {
  Close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return TSocketResult::FromErrno(errno);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (FSendBufferSize > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &FSendBufferSize, sizeof FSendBufferSize);
  {
    // The cancel check and the store happen under one lock, so a Cancel made before this point
    // makes the connect fail with ECANCELED instead of leaving a socket that nobody shuts down.
    std::lock_guard lock(FCloseLock);
    if (FCancelled) {
      close(fd);
      return TSocketResult::FromErrno(ECANCELED);
    }
    FSocket.store(fd);
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(address);
  // A non-blocking connect normally reports EINPROGRESS. The outcome is then read from SO_ERROR
  // once the socket becomes writable.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) {
      const int error = errno;
      Close();
      return TSocketResult::FromErrno(error);
    }
    TSocketResult ready = WaitReady(POLLOUT, SocketNowMs() + timeoutMs);
    int error = 0;
    socklen_t length = sizeof error;
    if (ready.Ok() && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (ready.Ok() && error != 0) ready = TSocketResult::FromErrno(error);
    // The expired wait is turned into ETIMEDOUT so callers that check errorNumber, such as the
    // pinger's TCP probe, can recognise it.
    if (ready.status == TSocketStatus::TimedOut) ready = TSocketResult::FromErrno(ETIMEDOUT);
    if (!ready.Ok()) {
      Close();
      return ready;
    }
  }
  return {};
}

// Returns 0 when there is no socket or getsockname fails.
uint32_t TTcpClient::LocalAddress() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (FSocket.load() < 0 || getsockname(FSocket.load(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohl(local.sin_addr.s_addr);
}

// Reloads FSocket on each pass, so a Close from another thread ends the wait as Closed. After an
// interruption it retries with the remaining time recomputed.
TSocketResult TTcpClient::WaitReady(short events, int64_t deadlineMs) const {
  for (;;) {
    const int fd = FSocket.load();
    if (fd < 0) return TSocketResult::Of(TSocketStatus::Closed);
    pollfd entry{fd, events, 0};
    const int64_t left = deadlineMs - SocketNowMs();
    if (left <= 0) return TSocketResult::Of(TSocketStatus::TimedOut);
    const int count = poll(&entry, 1, static_cast<int>(left));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return TSocketResult::FromErrno(errno);
    if (count == 0) return TSocketResult::Of(TSocketStatus::TimedOut);
    return {};  // readable, writable, or an error the next call reports
  }
}

// One deadline covers the whole write, not each partial send. MSG_NOSIGNAL makes a closed peer
// produce an error result instead of a signal.
TSocketResult TTcpClient::Write(std::string_view bytes, int timeoutMs) {
  const int64_t deadline = SocketNowMs() + timeoutMs;
  while (!bytes.empty()) {
    const int fd = FSocket.load();
    if (fd < 0) return TSocketResult::Of(TSocketStatus::Closed);
    const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return TSocketResult::FromErrno(errno);
    if (TSocketResult ready = WaitReady(POLLOUT, deadline); !ready.Ok()) return ready;
  }
  return {};
}

// Appends at most one 4096-byte recv to FPending and returns. A zero-byte recv means the peer
// closed the connection.
TSocketResult TTcpClient::Fill(int64_t deadlineMs) {
  for (;;) {
    const int fd = FSocket.load();
    if (fd < 0) return TSocketResult::Of(TSocketStatus::Closed);
    char chunk[4096];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      FPending.append(chunk, static_cast<size_t>(got));
      return {};
    }
    if (got == 0) return TSocketResult::Of(TSocketStatus::Closed);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return TSocketResult::FromErrno(errno);
    if (TSocketResult ready = WaitReady(POLLIN, deadlineMs); !ready.Ok()) return ready;
  }
}

// Returns a line without its CRLF. When no CRLF lies within maxLength bytes, the first maxLength
// bytes come back as a line: with maxLength 4 and "abcdef" pending, it returns "abcd" and keeps
// "ef".
TSocketResult TTcpClient::ReadLine(std::string& line, size_t maxLength, int timeoutMs) {
  const int64_t deadline = SocketNowMs() + timeoutMs;
  line.clear();
  for (;;) {
    const size_t end = FPending.find("\r\n");
    if (end != std::string::npos && end <= maxLength) {
      line.assign(FPending, 0, end);
      FPending.erase(0, end + 2);
      return {};
    }
    if (FPending.size() >= maxLength) {
      line.assign(FPending, 0, maxLength);
      FPending.erase(0, maxLength);
      return {};
    }
    // Clearing FPending ensures the partial line is not handed out a second time.
    if (TSocketResult filled = Fill(deadline); !filled.Ok()) {
      line = FPending;  // what came before the deadline or the end
      FPending.clear();
      return filled;
    }
  }
}

// Appends to `bytes` without clearing it first. On failure it appends everything received so far,
// which can be fewer than `count` bytes.
TSocketResult TTcpClient::ReadExact(std::string& bytes, size_t count, int timeoutMs) {
  const int64_t deadline = SocketNowMs() + timeoutMs;
  while (FPending.size() < count) {
    if (TSocketResult filled = Fill(deadline); !filled.Ok()) {
      bytes += FPending;
      FPending.clear();
      return filled;
    }
  }
  bytes.append(FPending, 0, count);
  FPending.erase(0, count);
  return {};
}

// Taking the lock keeps Close from closing the descriptor between the load and the shutdown.
void TTcpClient::Shutdown() {
  std::lock_guard lock(FCloseLock);
  const int fd = FSocket.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void TTcpClient::Cancel() {
  {
    std::lock_guard lock(FCloseLock);
    FCancelled = true;
  }
  Shutdown();
}

void TTcpClient::Close() {
  {
    std::lock_guard lock(FCloseLock);
    // The exchange means only one caller ever closes a given descriptor. FPending is cleared
    // outside the lock.
    const int fd = FSocket.exchange(-1);
    if (fd >= 0) close(fd);
  }
  FPending.clear();
}

}  // namespace orb
