#pragma once
// The data a simulated network counter streams: phase or frequency reports
// of its channels and a time stamp each second, as ColdFire CDC blocks (USB
// frames of binary reports) or as ESP blocks.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

class TNetworkCounterStream {
 public:
  static constexpr int kMaxChannels = 24;
  static constexpr double kNominalHz = 10e6;
  static constexpr uint32_t kSerialNumber = 0x00BC614E;
  static constexpr uint32_t kHardFeatures = 0x00004001;  // a phase counter with flash

  explicit TNetworkCounterStream(bool esp, uint8_t userId = 1);

  void SetRate(int intervalIndex);  // 0..13
  void SetMode(uint8_t mode);       // 0/1 phase, 2/3 frequency
  void SetChannels(int count);      // 1..24
  int IntervalMs() const;
  int Channels() const { return FChannels; }

  // The bytes of the next `reports` measurement reports (with the time
  // stamps that fall between them) in one data-link block each.
  std::string Next(int reports);
  // ColdFire reports without framing or block (a serial line frames them
  // itself): the next `reports` measurements with the time stamps due.
  std::vector<std::string> NextReports(int reports);
  // The answer to a version request.
  std::string Version();
  // The ColdFire version report of a `model` without framing. "ORC2" is a
  // network-class counter; serial counters are of an older model. From
  // firmware 40 on the version names the serial number; older counters
  // keep it in their flash block only.
  std::string VersionReport(std::string_view model, int firmware = kFirmware) const;
  static constexpr int kFirmware = 24;
  // Non-volatile storage of an ESP counter: block 0 holds the calibration,
  // blocks 1..4 the high-resolution channel settings; all zero at first.
  static constexpr size_t kStorageBlockSize = 128;
  static constexpr uint8_t kStorageBlocks = 5;
  // A storage command of an ESP counter: a block write (0x85 '%' 'b' index
  // + a block) is kept without an answer, a block read (0x85 'E' 'b' index)
  // is answered in `answer` with the block kept. False for other commands.
  bool StorageCommand(std::string_view command, std::string& answer);
  // The answer to the hard-feature request of ESP counters (identity index 5).
  std::string HardFeatureAnswer();
  // The answer to the flash read of ColdFire counters: the block with the
  // serial number, as tools data.
  std::string FlashAnswer();
  // The counter cleared its buffer (after a command with bit 7 set): the
  // next block says so.
  void MarkCleared() { FCleared = true; }
  // Flags every CDC block carries (a counter that allows several users
  // sets cdc_flag::kSeveralUsers).
  void SetBlockFlags(uint32_t flags) { FBlockFlags = flags; }

 private:
  void Advance();
  std::string Measurement();
  std::string ColdfireMeasurement() const;
  std::string ColdfireTimeStamp(int64_t atMs) const;
  std::string TimeStamp(int64_t atMs);
  std::string CDCBlock(const std::string& payload, uint32_t flags = 0);
  std::string ESPCleared();

  const bool FEsp;
  const uint8_t FUserId;
  int FRate = 9;  // 1 s
  uint8_t FMode = 0;
  int FChannels = 4;
  int64_t FElapsedMs = 0;
  int64_t FNextStampMs = 0;
  double FPhase[kMaxChannels] = {};
  uint32_t FStreamAddress = 0;
  bool FCleared = false;
  uint32_t FBlockFlags = 0;
  std::string FStorage = std::string(kStorageBlocks * kStorageBlockSize, '\0');
  std::mt19937 FRandom{42};
  std::normal_distribution<double> FNoise{0.0, 1e-3};
};

}  // namespace orb
