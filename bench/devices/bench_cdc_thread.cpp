// The USB-CDC port thread fed through a pseudo-terminal at 2 MB/s of CDC
// blocks (24 channels, 1 ms reports) for five seconds: bytes/s that reach
// the session's receive buffer, the port thread's share of one CPU, and the
// latency from a block's write into the terminal to its payload in the
// receive buffer (p50, p99, max).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/network/CDCBlockHeader.h"
#include "devices/network/NetworkCounterStream.h"
#include "devices/usb/QM_UsbDevice.h"
#include "platform/TtyPort.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBytesPerSecond = 2e6;
constexpr double kSeconds = 5;
constexpr size_t kChunk = 2000;  // written each millisecond

// utime + stime of the thread named `name`, in seconds.
double ThreadCpuSeconds(const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    std::getline(comm, taskName);
    if (taskName != name) continue;
    std::ifstream statFile(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
      if (index == 14 || index == 15) ticks += std::stod(field);
      if (index == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return 0;
}

void BM_CdcThread_2MBps(benchmark::State& state) {
  // The blocks and, per block, the payload bytes up to its end.
  orb::TNetworkCounterStream stream(false, 1);
  stream.SetChannels(24);
  stream.SetRate(0);
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> blockEnds;  // (byte offset of the end, payload so far)
  size_t payload = 0;
  while (bytes.size() < kBytesPerSecond * kSeconds) {
    const std::string block = stream.Next(1);
    payload += orb::TCDCBlockHeader::Parse(std::span<const uint8_t, orb::kCDCHeaderSize>(
                   reinterpret_cast<const uint8_t*>(block.data()), orb::kCDCHeaderSize)).ByteCount();
    bytes += block;
    blockEnds.emplace_back(bytes.size(), payload);
  }
  for (auto _ : state) {
    orb::TPseudoTerminal pty;
    if (pty.Open() != 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    orb::TQM_UsbDevice device(-1, pty.SlavePath(), orb::SystemClock(), std::make_shared<orb::TEvent>(), "bench");
    std::string message;
    if (device.OpenPort(message) != orb::QM_No_Err) {
      state.SkipWithError(message.c_str());
      return;
    }
    std::atomic<bool> done{false};
    std::vector<Clock::time_point> sentAt(blockEnds.size());
    // The counter: writes a chunk each millisecond (the few command bytes
    // the device sends stay in the terminal).
    std::thread counter([&] {
      const auto start = Clock::now();
      size_t written = 0;
      size_t block = 0;
      while (written < bytes.size()) {
        const size_t take = std::min(kChunk, bytes.size() - written);
        const ssize_t put = ::write(pty.Master(), bytes.data() + written, take);
        if (put <= 0) continue;
        written += static_cast<size_t>(put);
        const auto now = Clock::now();
        while (block < blockEnds.size() && blockEnds[block].first <= written) sentAt[block++] = now;
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  static_cast<int64_t>(1e6 * static_cast<double>(written) / kBytesPerSecond)));
      }
      done = true;
    });
    // The session: takes the payload out of the receive buffer as it comes.
    std::vector<std::pair<size_t, Clock::time_point>> arrivals;
    arrivals.reserve(1 << 20);
    size_t received = 0;
    std::string piece;
    const auto start = Clock::now();
    const double cpuBefore = ThreadCpuSeconds("QM_UsbThread");
    while (received < payload && Clock::now() - start < std::chrono::seconds(30)) {
      const size_t amount = device.BufferAmount();
      if (amount == 0) {
        std::this_thread::yield();
        continue;
      }
      device.ReceiveBufferCleared();
      if (!device.ReceiveBuffer().ReadAnsiString(amount, piece)) continue;
      received += piece.size();
      arrivals.emplace_back(received, Clock::now());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ThreadCpuSeconds("QM_UsbThread") - cpuBefore;
    counter.join();
    device.ClosePort();

    std::vector<double> latencies;
    size_t arrival = 0;
    for (size_t block = 0; block < blockEnds.size(); ++block) {
      while (arrival < arrivals.size() && arrivals[arrival].first < blockEnds[block].second) ++arrival;
      if (arrival == arrivals.size()) break;
      latencies.push_back(std::chrono::duration<double, std::milli>(arrivals[arrival].second - sentAt[block]).count());
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
    state.counters["wire_MB/s"] = static_cast<double>(bytes.size()) / seconds / 1e6;
    state.counters["payload_MB/s"] = static_cast<double>(received) / seconds / 1e6;
    state.counters["cpu_share"] = cpu / seconds;
    state.counters["lat_p50_ms"] = at(0.5);
    state.counters["lat_p99_ms"] = at(0.99);
    state.counters["lat_max_ms"] = at(1.0);
    state.counters["lost_bytes"] = static_cast<double>(payload - std::min(payload, received));
  }
}
BENCHMARK(BM_CdcThread_2MBps)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
