// The data-link decoder of network counters on 100 MB of CDC blocks and of
// ESP blocks, arriving in random pieces of 1..4096 bytes: MB/s and
// allocations per block.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "devices/network/NetworkStreamDecoder.h"
#include "devices/network/StreamFixtures.h"
#include "protocol/QM_ESPBlock.h"
#include "support/AllocationCounter.h"

namespace {

// 100 MiB, or 104,857,600 bytes; the stream ends at the first block boundary at or past this size.
constexpr size_t kStreamBytes = 100u << 20;

// Counts what a device would write into its buffers.
class TCountingSink final : public orb::test::TRecordingSink {
 public:
  // Data and tool bytes are added into one total, and log text is discarded.
  size_t bytes = 0;
  void WriteData(std::span<const uint8_t> data) override { bytes += data.size(); }
  void WriteTools(std::span<const uint8_t> data) override { bytes += data.size(); }
  void Log(std::string_view) override {}
};

// Holds the encoded blocks back to back, their count, and the sizes of the pieces, which sum to
// bytes.size().
struct TStream {
  std::string bytes;
  size_t blocks = 0;
  std::vector<size_t> arrivals;
};

TStream MakeStream(bool esp) {
  TStream stream;
  // The spare room covers the last block, which can cross the target size.
  stream.bytes.reserve(kStreamBytes + 4096);
  // Only the first three values are set; the other 21 are zero.
  const double values[24] = {1.25, 2.5, 3.75};
  const std::string espBlock = orb::ESPEncodeBlock(orb::ESPMeasurementBlock(0x10, 1, values));
  const std::string payload(1000, '\x42');
  uint32_t readPtr = 0;
  while (stream.bytes.size() < kStreamBytes) {
    if (esp) {
      stream.bytes += espBlock;
    } else {
      stream.bytes += orb::test::CDCBlock({.payload = payload, .readPtr = readPtr});
      // The read pointer advances by the payload size within 20 bits: 1,048,000 plus 1000 masks to
      // 424.
      readPtr = (readPtr + 1000) & 0xFFFFF;
    }
    ++stream.blocks;
  }
  // A fixed seed keeps the same piece sizes on every run, and the last piece is clipped to the
  // bytes that remain.
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> piece(1, 4096);
  for (size_t at = 0; at < stream.bytes.size();) {
    const size_t take = std::min(piece(random), stream.bytes.size() - at);
    stream.arrivals.push_back(take);
    at += take;
  }
  return stream;
}

void Decode(benchmark::State& state, bool esp) {
  // Both streams are built once, on the first call, before any timing starts, and both benchmarks
  // share them.
  static const TStream streams[2] = {MakeStream(false), MakeStream(true)};
  const TStream& stream = streams[esp ? 1 : 0];
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.bytes.data());
  const uint64_t start = orb::bench::AllocationCount();
  size_t delivered = 0;
  for (auto _ : state) {
    // A fresh sink and decoder on each pass keep partial-block state from carrying into the next
    // pass.
    TCountingSink sink;
    orb::TNetworkStreamDecoder decoder(sink);
    size_t at = 0;
    for (size_t take : stream.arrivals) {
      decoder.Feed({bytes + at, take});
      at += take;
    }
    delivered = sink.bytes;
    benchmark::DoNotOptimize(delivered);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
  // Allocations are divided over every block of every iteration.
  state.counters["allocs/block"] = static_cast<double>(orb::bench::AllocationCount() - start) /
                                   static_cast<double>(state.iterations() * stream.blocks);
  state.counters["blocks"] = static_cast<double>(stream.blocks);
}

void BM_NetworkStream_CDC(benchmark::State& state) { Decode(state, false); }
void BM_NetworkStream_ESP(benchmark::State& state) { Decode(state, true); }
// Three fixed iterations, since each one decodes the full 100 MiB stream.
BENCHMARK(BM_NetworkStream_CDC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetworkStream_ESP)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
