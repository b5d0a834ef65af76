#include "support/Recordings.h"

#include <filesystem>
#include <fstream>

#include "platform/NumberFormat.h"

namespace orb::bench {

std::string FrequencyRecording24() {
  constexpr int kLines = 10'000;
  const auto path = std::filesystem::temp_directory_path() / "orb_bench_pipeline24_QM_ReportData.txt";
  if (std::filesystem::exists(path)) return path.string();
  std::ofstream out(path, std::ios::binary);
  out << "7015; 1\r\n";
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  std::string line;
  for (int n = 0; n < kLines; ++n) {
    line = "2900";
    for (int channel = 0; channel < 24; ++channel) {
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

}  // namespace orb::bench
