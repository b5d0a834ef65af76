/*
 * Holds the state all simulators share behind one lock. It covers the counter storage, written by
 * byte offset and read by 128-byte block, and the configuration block, integers and strings.
 * Indexed accessors check their range before locking, and every read returns a copy. The options
 * are atomics that need no lock.
 */
#include "devices/simulator/SimulShared.h"

#include <algorithm>

namespace orb {

bool TSimulShared::WriteStorage(size_t offset, std::string_view bytes) {
  // The first test keeps the subtraction from wrapping. At offset 600, 40 bytes fit exactly but 41
  // are refused.
  if (offset > kStorageSize || bytes.size() > kStorageSize - offset) return false;
  std::lock_guard lock(FLock);
  std::copy(bytes.begin(), bytes.end(), FStorage.begin() + static_cast<ptrdiff_t>(offset));
  return true;
}

TSimulShared::TBlock TSimulShared::Block(int index) const {
  TBlock block{};
  if (index < 0 || index >= kBlockCount) return block;
  std::lock_guard lock(FLock);
  // Block k starts at k * 128, so block 4 covers bytes 512..639.
  const auto begin = FStorage.begin() + static_cast<ptrdiff_t>(index) * kBlockSize;
  std::copy(begin, begin + kBlockSize, block.begin());
  return block;
}

std::string TSimulShared::DefaultConfigBlock() {
  // "DemoData", 192.168.1.50/24 via 192.168.1.1, port 1024, an ORC, CAN
  // identifiers 0x100 and 0x101, password 0.
  std::string block(40, '\xFF');
  // After the name and its terminating zero, the name field stays filled with 0xFF. The parts
  // appended below bring the block to 40 + 8 + 4 + 12 + 4 + 8 + 4 = 80 bytes.
  const std::string_view name = "DemoData";
  block.replace(0, name.size(), name);
  block[name.size()] = '\0';
  block += std::string(8, '\xFF');
  block += std::string("\0\0\0\0", 4);
  block += std::string("\xC0\xA8\x01\x32\xFF\xFF\xFF\x00\xC0\xA8\x01\x01", 12);
  block += std::string("\x04\x00\x00\x01", 4);
  block += std::string("\x00\x00\x01\x00\x00\x00\x01\x01", 8);
  block += std::string("\0\0\0\0", 4);
  return block;
}

std::string TSimulShared::ConfigBlock() const {
  std::lock_guard lock(FLock);
  return FConfigBlock;
}

bool TSimulShared::WriteConfigBlock(std::string_view block) {
  // A 76-byte write replaces only the first 76 bytes and keeps the last 4.
  if (block.size() != kConfigBlockSize && block.size() != kConfigBlockSize - 4) return false;
  std::lock_guard lock(FLock);
  FConfigBlock.replace(0, block.size(), block);
  return true;
}

uint32_t TSimulShared::ConfigInteger(int number) const {
  if (number < 0 || number >= kConfigIntegers) return 0;
  std::lock_guard lock(FLock);
  return FConfigIntegers[static_cast<size_t>(number)];
}

void TSimulShared::SetConfigInteger(int number, uint32_t value) {
  if (number < 0 || number >= kConfigIntegers) return;
  std::lock_guard lock(FLock);
  FConfigIntegers[static_cast<size_t>(number)] = value;
}

std::string TSimulShared::ConfigString(int number) const {
  if (number < 0 || number >= static_cast<int>(FConfigStrings.size())) return {};
  std::lock_guard lock(FLock);
  return FConfigStrings[static_cast<size_t>(number)];
}

void TSimulShared::SetConfigString(int number, std::string_view text) {
  if (number < 0 || number >= static_cast<int>(FConfigStrings.size())) return;
  std::lock_guard lock(FLock);
  FConfigStrings[static_cast<size_t>(number)] = std::string(text);
}

void TSimulShared::SetOptions(bool digitalInputs, bool ltvData) {
  FDigitalInputs = digitalInputs;
  FLTVData = ltvData;
}

TSimulShared& SimulShared() {
  // Built on the first call; the language makes that first initialization safe against concurrent
  // callers.
  static TSimulShared shared;
  return shared;
}

}  // namespace orb
