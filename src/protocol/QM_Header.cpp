/*
 * Decodes the fields of 16-bit QM headers and catalogues the message headers. A data header holds
 * its mode in bits 12..14, its interval index in bits 8..11 (extended by bit 1), and filter,
 * scrambler, dithering, band and FPGA flags in the low byte. TQMHeader::SetHeader unpacks these
 * once, and the Get...Text methods map the indexes to fixed texts, giving empty text when an index
 * is out of range. The catalogue is a constant table sorted by header, checked at compile time, so
 * FindMessageHeader can search it by bisection.
 */
#include "protocol/QM_Header.h"

#include <algorithm>
#include <array>

#include "platform/NumberFormat.h"

namespace orb {

namespace {

// Index 0 is 1 ms, 9 is 1000 ms and 13 is 20000 ms; indexes 14 and 15 have no entry.
constexpr std::array<int, 14> kIntervalMs = {1,   2,   5,    10,   20,   50,    100,
                                             200, 500, 1000, 2000, 5000, 10000, 20000};

// Seven modes; mode 7 yields empty text.
constexpr std::string_view kModeTexts[] = {"Phase",          "Phase Average",    "Frequency",
                                           "Frequency Avg.", "Phase Difference", "Phase Avg Diff.",
                                           "Raw Data"};

// Twenty entries, so extended indexes up to 19 also have text.
constexpr std::string_view kIntervalTexts[] = {
    "1ms", "2ms", "5ms", "10ms", "20ms", "50ms", "100ms", "200ms", "500ms", "1s",
    "2s",  "5s",  "10s", "20s",  "50s",  "100s", "200s",  "500s",  "1000s", "2000s"};

// Both tables are indexed by a 2-bit field.
constexpr std::string_view kPPITexts[] = {"default", "control PPI", "----", "used"};
constexpr std::string_view kScramblerTexts[] = {"off", "Auto", "Trim", "used"};

using E = TMessageEffect;
using D = TMessageDelivery;

// Each entry: header, description, payload form, effect, delivery and a fixed text. Entries must
// stay strictly ascending by header, or the static_assert fails.
constexpr TMessageHeaderInfo kCatalogue[] = {
    {kHeaderEmptyTick, "empty tick", "none", E::None, D::Message, ""},
    {kHeaderVersion, "device version text", "text", E::VersionText, D::Message, ""},
    {kHeaderServiceWord, "device service reply", "2 to 4 bytes", E::None, D::Message, ""},
    {kHeaderBlockDone, "block transfer finished", "none", E::None, D::Message, "; Block done"},
    {kHeaderServiceWords, "device service reply", "2 to 4 bytes", E::None, D::Message, ""},
    {kHeaderServiceBytes, "device service reply", "2 to 4 bytes", E::None, D::Message, ""},
    {kHeaderTimestamp, "time stamp, whole seconds", "32-bit big-endian seconds", E::Timestamp,
     D::Message, ""},
    {kHeaderTimestampTenths, "time stamp, tenths of seconds", "32-bit big-endian tenths",
     E::TimestampTenths, D::Message, ""},
    {kHeaderStorageValue, "non-volatile storage value", "4 bytes", E::None, D::Message, ""},
    {kHeaderSettingsChanged, "measurement settings changed",
     "2 bytes: header high byte, scrambler and flags", E::ResetChecks, D::Message, ""},
    {kHeaderChannelSelection, "channel selection data", "device specific", E::Dropped, D::Message,
     ""},
    {kHeaderBufferCleared, "receive buffer cleared", "none", E::ResetChecks, D::Message,
     "Buffer cleared"},
    {kHeaderConnectedUsers, "list of connected users", "binary user table", E::None, D::Message,
     ""},
    {kHeaderDeviceText, "device text", "text", E::None, D::Message, ""},
    {0x7055, "device diagnostic block", "binary", E::None, D::Message, ""},
    {kHeaderDigitalInputs, "digital input states", "per value a blank and 8 hex digits", E::None,
     D::Message, ""},
    {kHeaderIgnoreSpan, "start of a span of data to be ignored", "32-bit big-endian second",
     E::IgnoreSpan, D::Message, ""},
    {kHeaderIgnoreSpanToo, "start of a span of data to be ignored", "32-bit big-endian second",
     E::IgnoreSpan, D::Message, ""},
    {kHeaderLTV, "LTV measurement", "LTV values", E::LtvReceived, D::Message, ""},
    {kHeaderCalibration, "calibration values", "24 values", E::None, D::Doubles, ""},
    {kHeaderStorageBlock, "flash or FRAM block", "block", E::None, D::Message, ""},
    {0x79A0, "device diagnostic block", "binary", E::None, D::Message, ""},
    {0x7ADC, "device diagnostic block", "binary", E::None, D::Message, ""},
    {0x7ADD, "device diagnostic block", "binary", E::None, D::Message, ""},
    {0x7D1A, "device diagnostic block", "binary", E::None, D::Message, ""},
    {0x7E1A, "device diagnostic block", "binary", E::None, D::Message, ""},
    {0x7E1B, "device diagnostic block", "binary", E::None, D::Message, ""},
    {kHeaderESPStatus, "ESP status 253", "none", E::None, D::Message, ""},
    {kHeaderHeartbeat, "ESP heartbeat", "pairs of 32-bit values", E::Heartbeat, D::Int32, ""},
    {kHeaderUnknownBlock, "ESP block of unknown type", "hex text of the block", E::None, D::Message,
     ""},
    {kHeaderUSBFramesLost, "USB frames lost", "text", E::None, D::Message,
     "Read error on USB. USB frames lost"},
    {kHeaderDataCheck, "per-second data check failed", "text", E::None, D::Message, ""},
    {kHeaderBufferOverflow, "receive buffer cleared after overflow", "none", E::ResetChecks,
     D::Message, "Buffer cleared after buffer overflow"},
    {kHeaderAppData, "application data from data-server clients", "text", E::None, D::Message, ""},
    {kHeaderServerNotice, "data-server notice", "text", E::None, D::Message, ""},
    {kHeaderReSync, "measurement re-synchronised", "text", E::ReSync, D::Message, ""},
    {kHeaderLTVSyncError, "LTV synchronisation error", "text", E::None, D::Message,
     "Sync Error with LTV data"},
    {kHeaderUnsupportedMode, "unsupported mode", "text", E::None, D::Message, "unsupported mode"},
    {kHeaderInputOverrun, "input data overrun", "text", E::InputOverrun, D::Message, ""},
    {kHeaderFPGATimeError, "FPGA time error", "text", E::None, D::Message, ""},
    {kHeaderNoData, "no measurement data from the device", "text", E::None, D::Message, ""},
    {kHeaderClockOk, "reference clock OK", "text", E::ClockOk, D::Message, ""},
    {kHeaderClockError, "reference clock error", "text", E::ClockError, D::Message, ""},
    {kHeaderUserInUse, "user id already in use / too many users", "text", E::UserIdInUse,
     D::Message, ""},
};

// Strictly ascending also rules out duplicate headers.
constexpr bool CatalogueIsSorted() {
  for (size_t i = 1; i < std::size(kCatalogue); ++i) {
    if (kCatalogue[i - 1].Header >= kCatalogue[i].Header) return false;
  }
  return true;
}
static_assert(CatalogueIsSorted(), "FindMessageHeader searches by bisection");

// Gives an empty view when valid is false or the index is negative or past the end.
template <typename Table>
std::string_view TextAt(const Table& table, int index, bool valid = true) {
  return valid && index >= 0 && static_cast<size_t>(index) < std::size(table) ? table[index]
                                                                              : std::string_view();
}

}  // namespace

// The odd modes 1, 3 and 5 are the averages.
bool HeaderIsAverage(uint32_t header) {
  const uint32_t mode = (header >> 12) & 7;
  return mode == 1 || mode == 3 || mode == 5;
}

// True for the timestamp and ignore-span headers and for any header below the first message
// header.
bool HeaderIsTimestampOrORC(uint32_t header) {
  return header == kHeaderTimestamp || header == kHeaderTimestampTenths ||
         header == kHeaderIgnoreSpan || header == kHeaderIgnoreSpanToo ||
         header < kFirstMessageHeader;
}

// Bits 8..11 select the interval: 0x0900 gives 1000; indexes 14 and 15 give 0.
int GetHeaderMs(uint32_t header) {
  const size_t index = (header >> 8) & 0xF;
  return index < kIntervalMs.size() ? kIntervalMs[index] : 0;
}

TQMHeader::TQMHeader(std::string_view text) {
  int32_t value = 0;
  // Text that does not parse, or lies outside 0..0xFFFF, becomes 0xFFFF, which marks the header
  // invalid.
  const bool valid = TryTextToInt32(text, value) && value >= 0 && value <= 0xFFFF;
  SetHeader(valid ? static_cast<uint16_t>(value) : uint16_t{0xFFFF});
}

void TQMHeader::SetHeader(uint16_t header) {
  FModeValid = header != 0xFFFF;
  FIntervalIndexValid = header != 0xFFFF;
  FLost = (header & kLostDataBit) != 0;
  FHeader = header & ~kLostDataBit;
  FMode = (header >> 12) & 7;
  // Mode 7 is invalid.
  FModeValid = FModeValid && FMode < 7;
  // Bit 1 shifts the interval index up by 13. Index 0 cannot be extended, indexes above 13 are
  // invalid, and extended results of 20 or more are invalid; so only 1..6 extend validly, to
  // 14..19. For example, index 3 with bit 1 becomes 16, "200s".
  const bool extended = (header & 0x2) != 0;
  FIntervalIndex = (header >> 8) & 0xF;
  if ((FIntervalIndex == 0 && extended) || FIntervalIndex > 13) FIntervalIndexValid = false;
  if (extended) FIntervalIndex += 13;
  if (FIntervalIndex >= 20) FIntervalIndexValid = false;
  // The gate time is 1, 2 or 5 times 10^(index/3): index 16 gives 2*10^5 = 200000, and index 9
  // gives 1000. It is computed even when the index is invalid.
  static constexpr int kSteps[] = {1, 2, 5};
  FGateTime = kSteps[FIntervalIndex % 3];
  for (int i = 0; i < FIntervalIndex / 3; ++i) FGateTime *= 10;
  // The filter and PPI indexes both read bits 6..7.
  FFilterIndex = (header >> 6) & 3;
  // Bit 5 selects 5 rather than 10; the text scales this by 10^6, so 10 gives "10000000".
  FMeasFrequence = (header & 0x20) != 0 ? 5 : 10;
  FPPIindex = (header >> 6) & 3;
  FScrambling = (header & 0x10) != 0;
  FScramblerIndex = (header >> 4) & 3;
  FDithering = (header & 0x8) != 0;
  // Bit 0 selects a multiplier of 1e5 rather than 1e3.
  FFpgaBit = (header & 0x1) != 0;
  FMultiplier = FFpgaBit ? 100000.0 : 1000.0;
  // Bit 2 means broadband, which overrides the filter, the frequency and the multiplier.
  if ((header & 0x4) != 0) {
    FBand = "BB";
    FFilterIndex = 0;
    FMeasFrequence = 0;
    FMultiplier = 1.0;
  } else {
    FBand = "NB";
  }
}

std::string_view TQMHeader::GetModeText() const { return TextAt(kModeTexts, FMode); }

std::string_view TQMHeader::GetIntervalText() const {
  return TextAt(kIntervalTexts, FIntervalIndex, FIntervalIndexValid);
}

std::string_view TQMHeader::GetPPItext() const { return TextAt(kPPITexts, FPPIindex); }

std::string_view TQMHeader::GetScramblerText() const {
  return TextAt(kScramblerTexts, FScramblerIndex);
}

std::string TQMHeader::GetMeasFrequenceText() const {
  std::string text;
  AppendIntText(text, int64_t{FMeasFrequence} * 1000000);
  return text;
}

std::string_view TQMHeader::GetMultiplierText() const {
  // Exact comparison works because only these three values are ever assigned.
  if (FMultiplier == 1.0) return "1E+0";
  return FMultiplier == 1000.0 ? "1E+3" : "1E+5";
}

std::span<const TMessageHeaderInfo> MessageHeaderCatalogue() { return kCatalogue; }

// Binary search on the sorted table; gives nullptr when the header is not catalogued.
const TMessageHeaderInfo* FindMessageHeader(uint16_t header) {
  const auto* found =
      std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), header,
                       [](const TMessageHeaderInfo& info, uint16_t h) { return info.Header < h; });
  return found != std::end(kCatalogue) && found->Header == header ? found : nullptr;
}

}  // namespace orb
