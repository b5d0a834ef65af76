#pragma once
// Reachability of a host by ICMP echo. The system pinger tries an
// unprivileged datagram ICMP socket, then a raw one, and when neither is
// permitted probes with a TCP connect to a port the host serves (a refused
// connection still proves the host is there).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace orb {

// Status numbers as the echo service reports them.
inline constexpr int kEchoSuccess = 0;
inline constexpr int kEchoDestinationHostUnreachable = 11003;
inline constexpr int kEchoTimedOut = 11010;

struct TEchoResult {
  int status = kEchoSuccess;
  bool Ok() const { return status == kEchoSuccess; }
  // "The request timed out.", "The destination host was unreachable." or "Unknown status " + n.
  std::string StatusText() const;
};

class IPinger {
 public:
  virtual ~IPinger() = default;
  virtual TEchoResult Echo(uint32_t address, int timeoutMs) = 0;
};

enum class TEchoMethod { Datagram, Raw, TcpProbe };

class TSystemPinger final : public IPinger {
 public:
  // `probePort` is the port the TCP fallback connects to; `onFallback` is
  // told once which method replaced the ICMP echo, so the caller can log it.
  explicit TSystemPinger(uint16_t probePort, std::function<void(const std::string&)> onFallback = {});
  TEchoResult Echo(uint32_t address, int timeoutMs) override;

 private:
  TEchoResult EchoIcmp(int socket, bool raw, uint32_t address, int timeoutMs);
  TEchoResult ProbeTcp(uint32_t address, int timeoutMs);

  const uint16_t FProbePort;
  std::function<void(const std::string&)> FOnFallback;
  std::atomic<bool> FFallbackTold{false};
};

// A pinger for tests: answers with a set status and counts the calls.
class TFakePinger final : public IPinger {
 public:
  TEchoResult Echo(uint32_t, int) override {
    ++FCalls;
    return {FStatus.load()};
  }
  void SetStatus(int status) { FStatus = status; }
  int Calls() const { return FCalls; }

 private:
  std::atomic<int> FStatus{kEchoSuccess};
  std::atomic<int> FCalls{0};
};

}  // namespace orb
