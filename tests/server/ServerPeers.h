/*
 * Provides peers of the data server for tests. TControl opens a TCP control connection bound to a
 * chosen 127.0.0.n source address, sends request lines and cuts CR LF-terminated replies from what
 * it has read. Request wraps one request on a fresh connection. TSink runs its own TTcpServer on
 * 127.0.0.n and collects every byte a data connection brings, under a mutex. It treats the first
 * CR LF line as the server's AUTH line and the rest as the stream. Tests poll sinks through
 * Eventually, since the bytes arrive on the server's threads while the test reads them on its own.
 */
#pragma once
// Peers of the data server for tests: control connections from a chosen
// loopback address and data sinks that read what they get.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "devices/remote/RemoteRecords.h"
#include "platform/NumberFormat.h"
#include "platform/TcpServer.h"
#include "support/Eventually.h"

namespace orb::test {

// Builds 127.0.0.n in host byte order, for example n = 70 gives 0x7F000046; callers apply htonl. n
// must stay below 256, or it spills into the third octet.
inline uint32_t Loopback(int n) { return 0x7F000000u | static_cast<uint32_t>(n); }
inline std::string LoopbackText(int n) { return "127.0.0." + IntToText(n); }

// A control connection from a chosen loopback address.
class TControl {
 public:
  TControl(int from, uint16_t port) {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(Loopback(from));
    bind(FSocket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(Loopback(1));
    FConnected = connect(FSocket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  }
  ~TControl() { close(FSocket); }
  bool Connected() const { return FConnected; }
  // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
  // connection into an error return instead of SIGPIPE, so a server that hung up gives false here.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  // One reply line without CR LF; nothing when the server closed first.
  std::optional<std::string> ReadLine(int timeoutMs = 5000) {
    // FPending may hold several replies or a part of one; bytes after the first CR LF stay there
    // for the next call. The timeout applies to each Fill, so a reply that trickles in may take
    // longer than timeoutMs in all.
    for (;;) {
      if (const size_t end = FPending.find("\r\n"); end != std::string::npos) {
        std::string line = FPending.substr(0, end);
        FPending.erase(0, end + 2);
        return line;
      }
      if (!Fill(timeoutMs)) return std::nullopt;
    }
  }
  // True when the server ends the connection within the time.
  bool ClosedByServer(int timeoutMs) {
    while (Fill(timeoutMs)) FPending.clear();
    return FClosed;
  }

 private:
  bool Fill(int timeoutMs) {
    pollfd entry{FSocket, POLLIN, 0};
    // A poll timeout or error returns false without marking the connection closed; only a recv of
    // zero or less does.
    if (poll(&entry, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t got = recv(FSocket, chunk, sizeof chunk, 0);
    if (got <= 0) {
      FClosed = true;
      return false;
    }
    FPending.append(chunk, static_cast<size_t>(got));
    return true;
  }

  int FSocket = -1;
  bool FConnected = false;
  bool FClosed = false;
  std::string FPending;
};

// Returns fixed marker texts in place of a reply, so a comparison with an expected reply fails and
// shows why.
inline std::string Request(int from, uint16_t port, const std::string& line) {
  TControl control(from, port);
  if (!control.Connected() || !control.Send(line + "\r\n")) return "<no connection>";
  return control.ReadLine().value_or("<no reply>");
}

// A data-connection peer that reads everything it gets.
class TSink : public ITcpConnectionHandler {
 public:
  // FServer is declared last, so FLock, FText and FDisconnects exist before it is built with this
  // handler.
  explicit TSink(int address) : FAddress(address), FServer(*this) {
    EXPECT_TRUE(FServer.Start(Loopback(address), 0).Ok());
  }
  ~TSink() override { FServer.Stop(); }
  std::string Target() const { return LoopbackText(FAddress) + ":" + IntToText(FServer.Port()); }
  std::string Text() const {
    std::lock_guard lock(FLock);
    return FText;
  }
  bool WaitFor(const std::string& expected) const {
    return Eventually([&] { return Text() == expected; }, std::chrono::seconds(10));
  }
  // The token of the server's AUTH line; empty until the line came whole.
  std::string Token() const {
    const std::string text = Text();
    const size_t end = text.find("\r\n");
    if (end == std::string::npos || !text.starts_with(kDataServerAuthLine)) return std::string();
    return std::string(DataServerTokenOf(text.substr(0, end)));
  }
  // What came after the AUTH line.
  std::string Stream() const {
    const std::string text = Text();
    const size_t end = text.find("\r\n");
    return end == std::string::npos ? std::string() : text.substr(end + 2);
  }
  bool WaitForStream(const std::string& expected) const {
    return Eventually([&] { return !Token().empty() && Stream() == expected; },
                      std::chrono::seconds(10));
  }
  // Counts every '\n', including the one ending the AUTH line. A sink with its AUTH line and three
  // data lines gives 4.
  size_t Lines() const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(std::count(FText.begin(), FText.end(), '\n'));
  }
  int Disconnects() const { return FDisconnects; }

  void OnConnect(TTcpConnection&) override {}
  // Runs on the server's thread; the lock pairs with Text and Lines on the test thread.
  void OnData(TTcpConnection&, std::span<const uint8_t> bytes) override {
    std::lock_guard lock(FLock);
    FText.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void OnDisconnect(TTcpConnection&, const TSocketResult&) override { ++FDisconnects; }

 private:
  const int FAddress;
  mutable std::mutex FLock;
  std::string FText;
  std::atomic<int> FDisconnects{0};
  TTcpServer FServer;
};

}  // namespace orb::test
