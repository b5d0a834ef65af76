/*
 * Writes the benchmark recordings into the temporary folder on first use and returns their paths.
 * Later calls return an existing file without reading it. The million-phase file is built in
 * chunks of about 1 MiB under a ".part" name and renamed only once it is complete.
 */
#include "support/Recordings.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/NumberFormat.h"
#include "protocol/QM_CommonTypes.h"

namespace orb::bench {

std::string FrequencyRecording24() {
  constexpr int kLines = 10'000;
  const auto path =
      std::filesystem::temp_directory_path() / "orb_bench_pipeline24_QM_ReportData.txt";
  if (std::filesystem::exists(path)) return path.string();
  std::ofstream out(path, std::ios::binary);
  out << "7015; 1\r\n";
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  std::string line;
  for (int n = 0; n < kLines; ++n) {
    line = "2900";
    for (int channel = 0; channel < 24; ++channel) {
      // Each value is 18 characters, for example "10000,000000000000", so 8 spaces pad it to 26.
      const std::string value = FloatToFixed(10'000.0 + channel + n * 1e-9, 12, comma);
      line += ";";
      line.append(26 - value.size(), ' ');
      line += value;
    }
    line += "\r\n";
    out << line;
  }
  return path.string();
}

std::string MillionPhaseRecording() {
  constexpr int kMillion = 1'000'000;
  constexpr int kChannels = 24;
  // A 0x7016 time stamp counts tenths of seconds: 100 reports at 1 ms.
  constexpr int kReportsPerTimestamp = 100;
  const auto path =
      std::filesystem::temp_directory_path() / "orb_bench_million_phase24_QM_ReportData.txt";
  if (std::filesystem::exists(path)) return path.string();
  // Written under a temporary name, so that an interrupted run leaves no
  // half recording.
  const auto partial = std::filesystem::path(path.string() + ".part");
  {
    std::ofstream out(partial, std::ios::binary);
    // The fixed seed makes every write produce the same noise.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> noise(0, 1e-3);
    std::string block;
    for (int n = 0; n < kMillion; ++n) {
      // A time stamp precedes every 100th report: n = 0 writes "7016;0", and n = 100 writes
      // "7016;1".
      if (n % kReportsPerTimestamp == 0) {
        block += "7016;";
        AppendIntText(block, n / kReportsPerTimestamp);
        block += "\r\n";
      }
      block += "0000";
      for (int channel = 0; channel < kChannels; ++channel) {
        // For example, n = 2 on channel 3 gives 23000 and a value from 0.25 up to, but not
        // including, 0.251.
        const Phase phase{static_cast<int64_t>(n) * 10'000 + channel * 1000, 0.25 + noise(random)};
        block += ';';
        block += Phase::ToFixedText(phase, 12, NumberFormat{});
      }
      block += "\r\n";
      // The buffer is written out once it passes 1 MiB, which bounds memory while building.
      if (block.size() > (1 << 20)) {
        out << block;
        block.clear();
      }
    }
    out << block;
    // A failed write leaves only the ".part" file, so the next call builds the recording again.
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  // The inner scope has closed the stream, so the rename sees all the data.
  std::filesystem::rename(partial, path);
  return path.string();
}

}  // namespace orb::bench
