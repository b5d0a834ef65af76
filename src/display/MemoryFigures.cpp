/*
 * Tracks one memory figure's current, lowest and highest value, and formats byte counts for the
 * memory window.
 */
#include "display/MemoryFigures.h"

namespace orb {
namespace {

constexpr uint64_t kKilo = 1024;
constexpr uint64_t kMega = 1024 * 1024;

}  // namespace

void TMemoryStatistic::Update(uint64_t value) {
  Direction = value > Value ? 1 : value < Value ? -1 : 0;
  Value = value;
  // Because 0 marks an unset minimum, a recorded minimum of 0 is replaced by the next value.
  NewMin = Min == 0 || Min > value;
  if (NewMin) Min = value;
  NewMax = Max == 0 || Max < value;
  if (NewMax) Max = value;
}

std::string FormatMemoryValue(uint64_t bytes, const NumberFormat& format) {
  std::string text = IntToGroupedText(static_cast<int64_t>(bytes), '.') + " = ";
  // The boundaries are inclusive: exactly 1024 prints in Bytes, 1025 already in KB.
  if (bytes <= kKilo) return text + IntToText(static_cast<int64_t>(bytes)) + " Bytes";
  if (bytes <= kMega) return text + FloatToFixed(static_cast<double>(bytes) / kKilo, 2, format) + " KB";
  return text + FloatToFixed(static_cast<double>(bytes) / kMega, 2, format) + " MB";
}

}  // namespace orb
