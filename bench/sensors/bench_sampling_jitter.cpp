// Sampling jitter of a sensor device at its fastest interval (5 ms, the
// LabJack session's lowest) on the system clock: mean and maximum lateness
// of 2,000 ticks after their due time, and the drift of the whole run
// against 2,000 intervals. The module is an in-process stand-in for the
// vendor library that answers at once, so only the schedule is measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "sensors/LabJackDevice.h"

namespace orb {
namespace {

class TInstantLjm final : public ILjmApi {
 public:
  bool Loaded() const override { return true; }
  int ListAll(int, int, int* numFound, int*, int*, int*, int*) override {
    *numFound = 0;
    return 0;
  }
  int Open(int, int, const std::string&, int* handle) override {
    *handle = 1;
    return 0;
  }
  int Close(int) override { return 0; }
  int eReadAddress(int, int, int, double* value) override {
    *value = 0;
    return 0;
  }
  int eReadAddresses(int, int frames, const int* addresses, const int*, double* values,
                     int*) override {
    for (int i = 0; i < frames; ++i) values[i] = addresses[i] * 0.5;
    return 0;
  }
  int eReadName(int, const std::string&, double* value) override {
    *value = 0;
    return 0;
  }
  std::string ErrorToString(int code) override { return std::to_string(code); }
};

void BM_SensorSamplingJitter5ms(benchmark::State& state) {
  constexpr int kTicks = 2000;
  constexpr int kIntervalMs = 5;
  for (auto _ : state) {
    TInstantLjm library;
    TSensorDeviceServices services;
    services.ReceiveEvent = std::make_shared<TEvent>();
    TLabJack_Device device(services, library);
    device.SetInterval(kIntervalMs);
    std::mutex lock;
    std::vector<int64_t> lateness;
    lateness.reserve(kTicks);
    TEvent done;
    device.SetOnTick([&](int64_t lateMs) {
      std::lock_guard guard(lock);
      if (lateness.size() < kTicks) lateness.push_back(lateMs);
      if (lateness.size() == kTicks) done.SetEvent();
    });
    const int64_t start = SystemClock().MonotonicMs();
    device.OpenConnection("DemoSensor");
    done.WaitFor(60'000);
    const int64_t elapsed = SystemClock().MonotonicMs() - start;
    device.CloseConnection();
    // Drain the buffer so the ring never fills.
    std::vector<double> values;
    std::string message;
    while (device.GetReport(values, message) == QM_No_Err && !values.empty()) {
    }
    std::lock_guard guard(lock);
    const double mean =
        lateness.empty() ? 0 : std::accumulate(lateness.begin(), lateness.end(), 0.0) / lateness.size();
    state.counters["ticks"] = static_cast<double>(lateness.size());
    state.counters["mean_late_ms"] = mean;
    state.counters["max_late_ms"] =
        lateness.empty() ? 0 : static_cast<double>(*std::max_element(lateness.begin(), lateness.end()));
    state.counters["drift_ms"] = static_cast<double>(elapsed - int64_t{kTicks} * kIntervalMs);
  }
}
BENCHMARK(BM_SensorSamplingJitter5ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orb
