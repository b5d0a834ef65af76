// The data server: what one report line costs the thread that hands it
// over (10 clients connected; the caller only queues), and how many lines a
// second reach 100 clients over loopback.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpServer.h"
#include "server/QM_TcpServer.h"
#include "support/AllocationCounter.h"

namespace orb {
namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// A data client's end that reads and counts everything.
class TCountingSink : public ITcpConnectionHandler {
 public:
  // The sink handles its own server's connections. Port 0 lets the system choose a free port,
  // which Port() reads back.
  TCountingSink() : FServer(*this, 2) { FServer.Start(kLoopback, 0); }
  // Stopping in the body, while every member still exists, ends the callbacks before FServer and
  // FBytes are destroyed.
  ~TCountingSink() override { FServer.Stop(); }
  uint16_t Port() const { return FServer.Port(); }
  uint64_t Bytes() const { return FBytes.load(); }
  void OnConnect(TTcpConnection&) override {}
  void OnData(TTcpConnection&, std::span<const uint8_t> bytes) override { FBytes += bytes.size(); }
  void OnDisconnect(TTcpConnection&, const TSocketResult&) override {}

 private:
  // This is declared before FServer, so the counter exists before the constructor starts the
  // server that feeds it.
  std::atomic<uint64_t> FBytes{0};
  TTcpServer FServer;
};

struct TServedClients {
  static TDataServerLimits Limits(size_t count) {
    TDataServerLimits limits;
    limits.MaxClients = count;
    return limits;
  }
  explicit TServedClients(size_t count) : server(-1, SystemClock(), Limits(count)) {
    server.StartServer(0);
    for (size_t i = 0; i < count; ++i) {
      sinks.push_back(std::make_unique<TCountingSink>());
      server.DoRequest("CONNECT 127.0.0.1:" + std::to_string(sinks.back()->Port()), kLoopback);
    }
  }
  uint64_t Received() const {
    uint64_t bytes = 0;
    for (const auto& sink : sinks) bytes += sink->Bytes();
    return bytes;
  }
  // This spins with no timeout and returns only once the sinks together hold at least `bytes`.
  void WaitFor(uint64_t bytes) const {
    while (Received() < bytes) std::this_thread::yield();
  }
  TQM_TcpServer server;
  std::vector<std::unique_ptr<TCountingSink>> sinks;
};

// A 24-channel phase report line as a counter source forwards it.
std::string ReportLine() {
  // The line is 4 + 24 × 20 = 484 characters.
  std::string line = "0000";
  for (int channel = 0; channel < 24; ++channel) line += "; 12345.678901234567";
  return line;
}

// Each sink receives these bytes when it connects, before any report line, so they start every
// expected total.
constexpr size_t kAuthBytes = 20;

void BM_ServerTakeDllData10Clients(benchmark::State& state) {
  TServedClients clients(10);
  const std::string line = ReportLine();
  // Each line adds two bytes to each client. With 10 clients: (484 + 2) × 10 = 4860 bytes.
  const uint64_t perLine = (line.size() + 2) * clients.sinks.size();
  uint64_t expected = kAuthBytes * clients.sinks.size();
  const uint64_t allocations = bench::AllocationCount();
  int64_t batch = 0;
  for (auto _ : state) {
    clients.server.TakeDllData(line);
    expected += perLine;
    // The clients read along; the queues never fill.
    if (++batch == 512) {
      batch = 0;
      state.PauseTiming();
      clients.WaitFor(expected);
      state.ResumeTiming();
    }
  }
  bench::ReportAllocations(state, allocations);
  state.SetItemsProcessed(state.iterations());
  state.counters["clients"] = static_cast<double>(clients.server.GetClientCount());
}
BENCHMARK(BM_ServerTakeDllData10Clients);

void BM_ServerLinesTo100Clients(benchmark::State& state) {
  TServedClients clients(100);
  const std::string line = ReportLine();
  const int64_t lines = state.range(0);
  const uint64_t perLine = (line.size() + 2) * clients.sinks.size();
  uint64_t expected = kAuthBytes * clients.sinks.size();
  // The connection bytes are awaited before timing, so connecting is not measured.
  clients.WaitFor(expected);
  for (auto _ : state) {
    // Batches the queues hold (8 MiB each), until every client has all.
    for (int64_t i = 0; i < lines; ++i) {
      clients.server.TakeDllData(line);
      expected += perLine;
      // Every 2000 lines this waits until each client is at most 1000 lines behind. A client then
      // has at most about 3000 lines (about 1.46 MB) in flight.
      if (i % 2000 == 1999) clients.WaitFor(expected - 1000 * perLine);
    }
    // An iteration ends only when every sink has every byte, so the time includes delivery.
    clients.WaitFor(expected);
  }
  state.SetItemsProcessed(state.iterations() * lines);
  // The rate counts client deliveries per second: 20000 lines × 100 clients = 2,000,000 per
  // iteration.
  state.counters["client lines/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * lines) * static_cast<double>(clients.sinks.size()),
      benchmark::Counter::kIsRate);
  state.counters["clients"] = static_cast<double>(clients.server.GetClientCount());
}
BENCHMARK(BM_ServerLinesTo100Clients)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orb
