#pragma once
// What all simulators of the program share: the simulated counter storage
// (calibration block and high-resolution settings blocks) and its
// configuration (the ColdFire flash block and the ESP store values), which outlives
// each simulator so that settings written survive closing and reopening; the
// options the sessions set (digital inputs, LTV data); and the counter that
// numbers the simulators.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace orb {

class TSimulShared {
 public:
  static constexpr size_t kBlockSize = 128;
  static constexpr int kBlockCount = 5;  // block 0: calibration, 1..4: settings
  static constexpr size_t kStorageSize = kBlockSize * kBlockCount;
  using TBlock = std::array<uint8_t, kBlockSize>;

  // Copies `bytes` to `offset`; false (nothing written) when they would end
  // behind the storage.
  bool WriteStorage(size_t offset, std::string_view bytes);
  // Block 0..4; an index outside gives zeros.
  TBlock Block(int index) const;

  // The configuration: an 80-byte ColdFire flash block (a write of 76 bytes
  // keeps the password), integers 0..10 and strings 0..1 of the ESP store.
  static constexpr size_t kConfigBlockSize = 80;
  static constexpr int kConfigIntegers = 11;
  std::string ConfigBlock() const;
  bool WriteConfigBlock(std::string_view block);
  uint32_t ConfigInteger(int number) const;  // 0 outside 0..10
  void SetConfigInteger(int number, uint32_t value);
  std::string ConfigString(int number) const;  // empty outside 0..1
  void SetConfigString(int number, std::string_view text);

  bool DigitalInputs() const { return FDigitalInputs.load(); }
  bool LTVData() const { return FLTVData.load(); }
  void SetOptions(bool digitalInputs, bool ltvData);

  // 1 for the first simulator, then 2, 3, ...
  uint32_t NextSerialNumber() { return ++FSerialCounter; }

 private:
  static std::string DefaultConfigBlock();

  mutable std::mutex FLock;  // lock rank 11, leaf
  std::array<uint8_t, kStorageSize> FStorage{};
  std::string FConfigBlock = DefaultConfigBlock();
  std::array<uint32_t, kConfigIntegers> FConfigIntegers{0, 0, 0x3201A8C0, 0x00FFFFFF, 0x0101A8C0, 0x00000001,
                                                         0x101, 0x100, 0, 1152, 0};
  std::array<std::string, 2> FConfigStrings{"Demo-ORC2", ""};
  std::atomic<bool> FDigitalInputs{false};
  std::atomic<bool> FLTVData{false};
  std::atomic<uint32_t> FSerialCounter{0};
};

// The program-wide instance.
TSimulShared& SimulShared();

}  // namespace orb
