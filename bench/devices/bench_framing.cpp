/*
 * Measures how fast framed 24-channel data reports pass through the report device's reader under
 * USB and serial framing. Stream builds kFrames reports with DataReport and frames them, and Run
 * writes that whole stream into a replay device's receive buffer on each iteration, then pulls
 * frames until the reader has none left. Frames come out either as text frames passed through
 * CheckHeader or as decoded records. A frame count other than iterations times kFrames marks the
 * run as failed, and heap allocations are reported per frame. BM_EncodeUSBFrame times the encoder
 * alone.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>

#include "devices/QM_ReportDevice.h"
#include "devices/decoders/USBDecoder.h"
#include "devices/serial/SerialDecoder.h"
#include "protocol/QM_BinaryReport.h"
#include "protocol/QM_Framing.h"
#include "support/AllocationCounter.h"
#include "support/QuietReportHost.h"

namespace {

constexpr int kFrames = 1000;

// A device whose buffer the benchmark fills itself; acknowledgements go
// nowhere.
class TReplayDevice final : public orb::TQM_BaseDevice {
 public:
  explicit TReplayDevice(orb::TQM_DeviceType type)
      : TQM_BaseDevice(-1, type, 0, orb::SystemClock(), std::make_shared<orb::TEvent>()) {
    // Gives the device the same peer type as the quiet hosts that BM_USBFrames and BM_SerialFrames
    // create.
    Identity().InitPeerType(orb::ptColdfire);
  }
  orb::TQM_Result OpenPort(std::string&) override { return orb::QM_No_Err; }
  void ClosePort() override {}
  orb::TQM_Result DeviceWrite(std::string_view) override { return orb::QM_No_Err; }
  bool CheckDeviceClosed() override { return false; }
};

// A 24-channel phase report (header 0x0900, 7-byte records) whose bytes
// include some that need escaping.
std::string DataReport(int index) {
  // Two header bytes plus 24 records of 7 bytes make each report 170 bytes long.
  std::string report = {'\x09', '\x00'};
  for (int channel = 0; channel < 24; ++channel) {
    // The channel and index bytes make frames differ; the index keeps only its low byte, so report
    // 300 stores 44.
    const char record[7] = {
        '\x51', static_cast<char>(0x40 + channel), '\xBD',
        '\x10', static_cast<char>(index),          static_cast<char>(channel * 9),
        '\x01'};
    report.append(record, 7);
  }
  return report;
}

// kFrames data reports, USB framed (serial = false) or serial framed with
// alternating end bytes.
std::string Stream(bool serial) {
  std::string stream;
  for (int i = 0; i < kFrames; ++i) {
    if (serial) {
      // Even frames end with 0xBF and odd frames with 0xBD, so the decoder sees both end bytes.
      orb::EncodeSerialFrame(DataReport(i), i % 2 == 0 ? 0xBF : 0xBD, stream);
    } else {
      orb::EncodeUSBFrame(DataReport(i), stream);
    }
  }
  return stream;
}

// Frames per second through the reader, for the text path with the header
// check (0) and for decoded records (1); heap allocations per frame.
void Run(benchmark::State& state, orb::TQM_BaseDevice& device,
         std::unique_ptr<orb::TReportDecoder> decoder, const std::string& stream) {
  const bool records = state.range(0) == 1;
  // The span stays valid because the caller's temporary stream lives until Run returns.
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  orb::TSourceCodecState codec;
  orb::TQM_ReportDevice report(device, codec, std::move(decoder));
  orb::TQM_ReportStruct record;
  std::string frame;
  std::string_view body;
  int64_t frames = 0;
  const uint64_t start = orb::bench::AllocationCount();
  for (auto _ : state) {
    // Each iteration feeds the full stream, and the inner loop drains it before the next write.
    device.ReceiveBuffer().Write(bytes);
    for (;;) {
      if (records) {
        report.GetReportStruct(record);
        // rt_None on the record path, or an empty frame on the text path, means the buffer holds
        // no further complete frame.
        if (record.GetReportType() == orb::rt_None) break;
      } else {
        report.GetReport(frame);
        if (frame.empty()) break;
        // The header check runs on every frame, so the text path's time includes it.
        orb::CheckHeader(codec, frame, 7, body, record);
        benchmark::DoNotOptimize(body);
      }
      ++frames;
    }
  }
  // Each iteration must yield exactly kFrames frames; fewer means the reader dropped or merged
  // frames.
  if (frames != static_cast<int64_t>(state.iterations()) * kFrames) {
    state.SkipWithError("frames lost");
  }
  state.SetItemsProcessed(frames);
  state.counters["allocs/frame"] =
      static_cast<double>(orb::bench::AllocationCount() - start) / static_cast<double>(frames);
}

void BM_USBFrames(benchmark::State& state) {
  TReplayDevice device(orb::QM_HID);
  orb::test::TQuietReportHost host(orb::ptColdfire);
  Run(state, device, std::make_unique<orb::TUSBDecoder>(host), Stream(false));
}
BENCHMARK(BM_USBFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SerialFrames(benchmark::State& state) {
  TReplayDevice device(orb::QM_Serial);
  orb::test::TQuietReportHost host(orb::ptColdfire);
  Run(state, device, std::make_unique<orb::TSerialDecoder>(host, orb::SystemClock()), Stream(true));
}
BENCHMARK(BM_SerialFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The encoder that transports use for their own messages.
void BM_EncodeUSBFrame(benchmark::State& state) {
  const std::string payload = DataReport(1);
  std::string frame;
  const uint64_t start = orb::bench::AllocationCount();
  for (auto _ : state) {
    // Clearing the frame, rather than making a new string, lets each iteration reuse the frame's
    // capacity.
    frame.clear();
    orb::EncodeUSBFrame(payload, frame);
    benchmark::DoNotOptimize(frame.data());
  }
  orb::bench::ReportAllocations(state, start);
}
BENCHMARK(BM_EncodeUSBFrame);

}  // namespace
