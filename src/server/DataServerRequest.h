#pragma once
// The request lines of the data server's control connection, taken apart
// without trusting a byte of them: "COMMAND IP:PORT [DATA]" with a
// seven-letter command, and the texts that some commands carry in DATA.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace orb {

struct TDataServerRequest {
  std::string Command;  // seven characters
  std::string IP;       // the address text as sent, blanks trimmed
  uint32_t Address = 0;
  uint16_t Port = 0;
  std::string Data;  // after the blank behind the port; may be empty
  std::string Token;  // a trailing " TOKEN=" field, taken out of Data
};

// True with `request` filled for a well-formed line of a known command;
// otherwise false with the reply that refuses it ("ERR unknown request: ...",
// "ERR bad format (IP:Port): ...", "ERR request not supported: ...").
bool ParseDataServerRequest(std::string_view line, TDataServerRequest& request,
                            std::string& reply);

// What a data client receives.
constexpr uint8_t kClientModeReports = 7;
constexpr uint8_t kClientModeFirstLog = 16;  // + log type 0..7
constexpr uint8_t kClientModeArchive = 255;
constexpr int kServerLogTypes = 8;

// The mode a CONNECT's DATA selects: empty → reports, "MODE=PHASELOG" ... →
// 16 + log type; nothing for any other text.
std::optional<uint8_t> ClientModeOfData(std::string_view data);
// "all Reports", "PHASELOG" ... "FF"; a mode without a name as two hex digits.
std::string ClientModeName(uint8_t mode);

// A CONNECT's DATA split at " UTC-Time=": the mode text and the time-stamp
// format (empty without one).
struct TConnectData {
  std::string Mode;
  std::string TimeFormat;
  bool WithTimeStamp = false;
};
TConnectData SplitConnectData(std::string_view data);

// "YYYYMMDD_hhnnss" as sent by clients (local time); nothing when the text
// has another shape or names no real date and time.
std::optional<TDateTime> ParseArchiveStamp(std::string_view text);

// Application data as the source may take it: at most `maxLength` bytes,
// control characters replaced by blanks.
std::string SanitizeAppData(std::string_view data, size_t maxLength);

}  // namespace orb
