// Digital inputs, device time stamps, heartbeat words and averages of the
// counter store: written by the report thread, read by the views.

#include "data/ORC_DataManagement.h"
#include "platform/NumberFormat.h"

namespace orb {
namespace {

// Keeps the latest digital-input cards, heartbeat words and device time stamps, and stores
// per-channel averages into the short and long rings, with state shared through FLockObj. The text
// inputs are fixed-width: a short header, then fields that each start with one separator and hold
// 8 hexadecimal digits, so field i's digits begin at 9·i+1 after the header. Whole-second time
// stamps record the ring slot the next report goes to, and GetNewCountTimeStamp counts the slots
// filled since then. Callbacks are copied while locked and handed to Deliver, and
// GetHeartbeatString hands out each built heartbeat line once.
constexpr size_t kODIHeader = 5;  // 4 header digits and a separator
constexpr size_t kODIField = 9;   // a separator and 8 hexadecimal digits
constexpr size_t kHeartbeatHeader = 4;
constexpr size_t kHeartbeatField = 9;
// Length of the device's transmit ring in words; GetESPTransmitBufferAmount uses it to unwrap a
// head that has passed the end of the ring.
constexpr uint32_t kTransmitRingWords = 131072;

}  // namespace

void TORC_DataManagement::AddTimeStamp(int64_t time100ms) {
  TLock lock(FLockObj);
  // Only a stamp divisible by 10 counts; it records the current write slot, which the report
  // stored next will fill, as FTimeIndex.
  if (time100ms % 10 == 0) {
    ++FTimeCount;
    FTimeIndex = GetWriteX(hsNone);
  }
  LogLazy([&] {
    return ".AddTimeStamp " + IntToText(time100ms) + ", laufX=" + IntToText(GetWriteX(hsNone)) +
           " Index=" + IntToText(FTimeIndex) + ", Anzahl=" + IntToText(FTimeCount);
  });
}

int TORC_DataManagement::GetNewCountTimeStamp(int startX) const {
  TLock lock(FLockObj);
  // FTimeIndex stays -1 until the first counted stamp, so with no stamp there is nothing to count.
  if (FTimeIndex == -1) {
    Log(".GetNewCountTimeStamp keine TimeStamps da -> 0");
    return 0;
  }
  const int n = GetNewCount(startX, hsNone);
  LogLazy([&] { return ".GetNewCount=" + IntToText(n); });
  if (n == 0) return 0;
  // The time stamp marks the slot the next report goes to; until that report
  // is stored there is nothing from the stamp on.
  const int write = GetWriteX(hsNone);
  if (FTimeIndex == write) {
    Log(".GetNewCountTimeStamp TimeStamp da aber Messwert nicht  -> 0");
    return 0;
  }
  // Counts the slots from the stamp's slot up to the newest one, both included: with FTimeIndex 5
  // and write 9, newest is 8 and the result 4; with FTimeIndex on the ring's last slot and write
  // 2, newest is 1, the masked difference 2 and the result 3.
  const int newest = (write - 1) & kRingMask;
  const int result = ((newest - FTimeIndex) & kRingMask) + 1;
  LogLazy([&] {
    return ".GetNewCountTimeStamp=" + IntToText(result) + ", x=" + IntToText(newest) +
           ", timeX=" + IntToText(FTimeIndex);
  });
  return result;
}

int TORC_DataManagement::TimeCount() const {
  TLock lock(FLockObj);
  return FTimeCount;
}

int TORC_DataManagement::TimeIndex() const {
  TLock lock(FLockObj);
  return FTimeIndex;
}

int64_t TORC_DataManagement::GetORCTimeGraphic(int x) const {
  TLock lock(FLockObj);
  // x is folded into the ring with the mask, so an index past the end still reads a stored slot.
  return FORCTime[static_cast<size_t>(x & kRingMask)];
}

int64_t TORC_DataManagement::LastORCTime() const {
  TLock lock(FLockObj);
  // Returns -1 when GetNewCount from -1 reports nothing stored; otherwise the time kept for the
  // slot just before the write index.
  if (GetNewCount(-1, hsNone) == 0) return -1;
  return FORCTime[static_cast<size_t>((GetWriteX(hsNone) - 1) & kRingMask)];
}

int64_t TORC_DataManagement::LastTimeStamp() const { return LastORCTime() / 1000; }

bool TORC_DataManagement::AddODI(std::string_view BufCopy) {
  // Skips the header, or the whole text when it is shorter; only whole 9-character fields count,
  // so 5 + 18 characters give 2 cards and a partial tail is dropped.
  const std::string_view text = BufCopy.substr(std::min(kODIHeader, BufCopy.size()));
  int n = static_cast<int>(text.size() / kODIField);
  TLock lock(FLockObj);
  // Too many cards: during a PLL error the line is dropped, otherwise only the first kMaxODICards
  // are read.
  if (n > kMaxODICards) {
    if (FPLLError) {
      LogError(".AddODI invalid ODICount" + IntToText(n) + " -> ignore during PLL error");
      return false;
    }
    LogError(".AddODI invalid ODICount" + IntToText(n) + " -> " + IntToText(kMaxODICards));
    n = kMaxODICards;
  }
  // Every card is read before anything changes.
  std::array<uint32_t, kMaxODICards> cards{};
  for (int i = 0; i < n; ++i) {
    if (!TryHexTextToUInt32(text.substr(kODIField * static_cast<size_t>(i) + 1, 8), cards[i])) {
      LogError(".AddODI invalid card " + IntToText(i + 1) + ": " + std::string(text));
      return false;
    }
  }
  // During a PLL error a card count that differs from the stored one is rejected, after parsing
  // but before anything is stored.
  if (n != FODICount && FPLLError) {
    LogError(".AddODI invalid ODICount" + IntToText(n) + " -> ignore during PLL error");
    return false;
  }
  FODIs_HEX.assign(text);
  std::copy_n(cards.begin(), n, FODI.begin());
  // The count callback fires only on a change; the lambda holds its own copy of the handler and
  // the new count.
  if (n != FODICount) {
    LogLazy([&] { return ": ODICount=" + IntToText(n); });
    if (FOnODICount) Deliver([handler = FOnODICount, n] { handler(5, n); });
  }
  FODICount = n;
  return true;
}

uint32_t TORC_DataManagement::GetODI(int card) const {
  // Cards are numbered from 1; numbers out of range return 0 without taking the lock.
  if (card < 1 || card > kMaxODICards) return 0;
  TLock lock(FLockObj);
  return FODI[static_cast<size_t>(card - 1)];
}

// FODICount is read through load() without taking the lock.
int TORC_DataManagement::ODICount() const { return FODICount.load(); }

std::string TORC_DataManagement::ODIText() const {
  TLock lock(FLockObj);
  return FODIs_HEX;
}

void TORC_DataManagement::SetOnODICount(TOnInt handler) {
  TLock lock(FLockObj);
  FOnODICount = std::move(handler);
}

void TORC_DataManagement::AddHeartbeat(std::string_view s, int64_t aDeviceMs) {
  const std::string_view words = s.substr(std::min(kHeartbeatHeader, s.size()));
  TLock lock(FLockObj);
  FDeviceMs = aDeviceMs;
  // The line starts with the device time grouped with '.' and left-padded to 9 characters; a time
  // of -1 gives 9 blanks.
  FHeartbeatString = aDeviceMs == -1 ? std::string() : IntToGroupedText(aDeviceMs, '.');
  if (FHeartbeatString.size() < 9) FHeartbeatString.insert(0, 9 - FHeartbeatString.size(), ' ');
  const size_t count = std::min(words.size() / kHeartbeatField, size_t{kHeartbeatWords});
  for (size_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    // Parsing stops at the first bad word, so that word and the later ones keep their previous
    // values and are left out of the line.
    if (!TryHexTextToUInt32(words.substr(i * kHeartbeatField + 1, 8), word)) break;
    FHeartbeat[i] = word;
    FHeartbeatString.append(";").append(IntToHex(word, 8));
  }
}

void TORC_DataManagement::AddHeartbeat(const TQM_ReportStruct& report) {
  const int64_t ms = report.GetDeviceMs();
  const TQM_Int32 values = report.GetInt32();
  // Takes one word per 4 bytes of payload, capped at kHeartbeatWords; the line is built the same
  // way as from text.
  const size_t count =
      std::min(static_cast<size_t>(report.GetLength()) / 4, size_t{kHeartbeatWords});
  TLock lock(FLockObj);
  FDeviceMs = ms;
  FHeartbeatString = ms == -1 ? std::string() : IntToGroupedText(ms, '.');
  if (FHeartbeatString.size() < 9) FHeartbeatString.insert(0, 9 - FHeartbeatString.size(), ' ');
  for (size_t i = 0; i < count; ++i) {
    FHeartbeat[i] = values[i];
    FHeartbeatString.append(";").append(IntToHex(values[i], 8));
  }
}

std::string TORC_DataManagement::GetHeartbeatString() {
  TLock lock(FLockObj);
  std::string text;
  // Swapping empties the stored line, so each line is returned once and a second call before the
  // next heartbeat gets an empty string.
  text.swap(FHeartbeatString);
  return text;
}

uint32_t TORC_DataManagement::GetESPTransmitBufferAmount() {
  TLock lock(FLockObj);
  const uint32_t head = FHeartbeat[4];  // words 5 and 6
  const uint32_t tail = FHeartbeat[5];
  // Fill level between head (word 5) and tail (word 6), times 4; a head behind the tail has
  // wrapped, e.g. head 10 and tail 131060 give 10 + 131072 − 131060 = 22 words, so 88. FhighAmount
  // keeps the largest value seen.
  const uint32_t amount = (head < tail ? head + kTransmitRingWords - tail : head - tail) * 4;
  FhighAmount = std::max(FhighAmount, amount);
  return amount;
}

uint32_t TORC_DataManagement::GetESPTransmitBufferHighAmount() const {
  TLock lock(FLockObj);
  return FhighAmount;
}

void TORC_DataManagement::AddShort(std::span<const double> values, int count) {
  AddAverage(values, count, hsShort);
}

void TORC_DataManagement::AddLong(std::span<const double> values, int count) {
  AddAverage(values, count, hsLong);
}

void TORC_DataManagement::AddAverage(std::span<const double> values, int count,
                                     THorizontalScale scale) {
  // values hold sums over count reports; a count below 1 stores nothing and does not advance the
  // ring.
  if (count < 1) return;  // no values averaged
  TOnSender handler;
  {
    TLock lock(FLockObj);
    auto& rings = scale == hsShort ? FAvgShort : FAvgLong;
    const size_t x = static_cast<size_t>(GetWriteX(scale));
    // Values beyond kMaxDataChannels are dropped; channels the span does not reach keep whatever
    // the slot held.
    const size_t n = std::min(values.size(), size_t{kMaxDataChannels});
    for (size_t i = 0; i < n; ++i) rings[i][x] = values[i] / count;
    AdvanceX(scale);
    handler = scale == hsShort ? FOnShortAverage : FOnLongAverage;
  }
  // The handler was copied while locked and is called through Deliver after the lock is released.
  if (handler) Deliver([handler, this] { handler(0, this); });
}

void TORC_DataManagement::SetOnShortAverage(TOnSender handler) {
  TLock lock(FLockObj);
  FOnShortAverage = std::move(handler);
}

void TORC_DataManagement::SetOnLongAverage(TOnSender handler) {
  TLock lock(FLockObj);
  FOnLongAverage = std::move(handler);
}

}  // namespace orb
