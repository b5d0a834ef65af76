#pragma once
// The 16-bit report header: a measurement header (mode, interval, filter,
// scrambler, band) or a message header (0x7000..0x7FFF), its decoded view
// with display texts, and the catalogue of message headers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orb {

constexpr uint16_t kLostDataBit = 0x8000;

// Message headers: everything from here on is a status report, not data.
constexpr uint16_t kFirstMessageHeader = 0x7000;
// 0xFFFF without the lost-data bit: no header yet.
constexpr uint16_t kHeaderUnset = 0x7FFF;

// The message headers the program acts on by name.
constexpr uint16_t kHeaderEmptyTick = 0x7000;
constexpr uint16_t kHeaderVersion = 0x7001;
constexpr uint16_t kHeaderServiceWord = 0x7002;  // "; $" + 4 hex digits
constexpr uint16_t kHeaderBlockDone = 0x7003;
constexpr uint16_t kHeaderServiceWords = 0x7004;     // two words of 4 hex digits
constexpr uint16_t kHeaderServiceBytes = 0x7005;     // 6 hex digits
constexpr uint16_t kHeaderTimestamp = 0x7015;        // whole seconds
constexpr uint16_t kHeaderTimestampTenths = 0x7016;  // tenths of seconds
constexpr uint16_t kHeaderStorageValue = 0x7019;     // also the hardware features
constexpr uint16_t kHeaderSettingsChanged = 0x7020;
constexpr uint16_t kHeaderChannelSelection = 0x7021;
constexpr uint16_t kHeaderBufferCleared = 0x7022;
constexpr uint16_t kHeaderConnectedUsers = 0x7030;
constexpr uint16_t kHeaderDeviceText = 0x7040;
constexpr uint16_t kHeaderDigitalInputs = 0x7100;
constexpr uint16_t kHeaderIgnoreSpan = 0x7114;
constexpr uint16_t kHeaderIgnoreSpanToo = 0x7115;
constexpr uint16_t kHeaderLTV = 0x7900;
constexpr uint16_t kHeaderCalibration = 0x7901;
constexpr uint16_t kHeaderStorageBlock = 0x7902;  // flash or FRAM block
constexpr uint16_t kHeaderESPStatus = 0x7EFE;
constexpr uint16_t kHeaderHeartbeat = 0x7EFF;
// Status reports from here to kLastErrorHeader are errors.
constexpr uint16_t kFirstErrorHeader = 0x7F00;
constexpr uint16_t kHeaderUnknownBlock = 0x7F20;
constexpr uint16_t kHeaderUSBFramesLost = 0x7F21;
constexpr uint16_t kHeaderDataCheck = 0x7F22;  // the per-second data check failed
constexpr uint16_t kHeaderBufferOverflow = 0x7F23;
constexpr uint16_t kHeaderAppData = 0x7F40;
constexpr uint16_t kHeaderServerNotice = 0x7F41;  // the source's data server dropped a client
constexpr uint16_t kHeaderReSync = 0x7F51;
constexpr uint16_t kHeaderLTVSyncError = 0x7F90;
constexpr uint16_t kHeaderUnsupportedMode = 0x7FF0;
constexpr uint16_t kHeaderRawDataError = 0x7FF1;
constexpr uint16_t kHeaderInputOverrun = 0x7FF2;
constexpr uint16_t kHeaderModeError = 0x7FF3;  // the data header is set again
constexpr uint16_t kHeaderFPGATimeError = 0x7FF4;
constexpr uint16_t kHeaderNoData = 0x7FF7;
constexpr uint16_t kHeaderClockOk = 0x7FF8;
constexpr uint16_t kHeaderClockError = 0x7FF9;
constexpr uint16_t kHeaderUserInUse = 0x7FFA;
constexpr uint16_t kLastErrorHeader = 0x7FFE;
constexpr uint16_t kHeaderPLLUnlocked = 0x7FFF;

// Bits 14..12: 0..6 measurement modes, 7 message.
constexpr int HeaderMode(uint32_t header) { return static_cast<int>((header >> 12) & 7); }
// Mode field 7 (ignoring bit 15) marks a message; everything else is data.
constexpr bool IsMessageHeader(uint32_t header) { return HeaderMode(header) == 7; }
// Modes 1, 3 and 5.
bool HeaderIsAverage(uint32_t header);
// 0x7015, 0x7016, 0x7114, 0x7115 and every header below 0x7000.
bool HeaderIsTimestampOrORC(uint32_t header);
// The measurement interval of a data header in ms; 0 for interval indexes
// 14 and 15, which have none.
int GetHeaderMs(uint32_t header);

class TQMHeader {
 public:
  TQMHeader() : TQMHeader(uint16_t{0}) {}
  explicit TQMHeader(uint16_t header) { SetHeader(header); }
  // A decimal number; any other text decodes like 0xFFFF (nothing valid).
  explicit TQMHeader(std::string_view text);

  void SetHeader(uint16_t header);

  std::string_view GetModeText() const;
  std::string_view GetIntervalText() const;
  std::string_view GetPPItext() const;
  std::string_view GetScramblerText() const;
  std::string_view GetScramblingText() const { return FScrambling ? "ON" : "OFF"; }
  std::string_view GetDitheringText() const { return FDithering ? "ON" : "OFF"; }
  std::string_view GetBandText() const { return FBand == "BB" ? "Broadband" : "Narrowband"; }
  std::string GetMeasFrequenceText() const;
  std::string_view GetMultiplierText() const;
  bool GetIsORCData() const { return FHeader < kFirstMessageHeader; }
  bool Dithering() const { return FDithering; }

  bool FModeValid = true;
  bool FIntervalIndexValid = true;
  bool FLost = false;
  uint16_t FHeader = 0;  // without the lost-data bit
  int FMode = 0;
  int FIntervalIndex = 0;
  int64_t FGateTime = 0;  // ms
  int FFilterIndex = 0;
  int FMeasFrequence = 0;  // MHz
  int FPPIindex = 0;
  bool FScrambling = false;
  int FScramblerIndex = 0;
  double FMultiplier = 0;
  bool FFpgaBit = false;
  std::string_view FBand;  // "BB" or "NB"

 private:
  bool FDithering = false;
};

// What the receiving source does with a message report.
enum class TMessageEffect : uint8_t {
  None,
  VersionText,      // remembered, log headers rewritten, LTV-only flag refreshed
  Timestamp,        // first-time-stamp flag, counter, per-second data check
  TimestampTenths,  // as Timestamp; whole seconds forwarded as 0x7015
  ResetChecks,      // data and time-stamp checks reset
  Dropped,          // never delivered
  IgnoreSpan,       // arms the ignore span, report dropped
  LtvReceived,
  Heartbeat,
  ReSync,        // checks reset, re-synchronisation
  InputOverrun,  // checks reset unless the text is "Scrambler in use!"
  ClockOk,
  ClockError,
  UserIdInUse,  // text replaced when the user id is known
};

// How a message arrives in the decoded record.
enum class TMessageDelivery : uint8_t { Message, Doubles, Int32 };

struct TMessageHeaderInfo {
  uint16_t Header;
  std::string_view Meaning;
  std::string_view Payload;
  TMessageEffect Effect;
  TMessageDelivery Delivery;
  std::string_view GeneratedText;  // the text of messages the program makes itself
};

std::span<const TMessageHeaderInfo> MessageHeaderCatalogue();
// Nothing for headers outside the catalogue (bit 15 is not stripped).
const TMessageHeaderInfo* FindMessageHeader(uint16_t header);

}  // namespace orb
