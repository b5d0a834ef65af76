/*
 * Takes apart control-connection request lines and interprets the DATA texts that CONNECT,
 * ARCHIVE, GETDATA and APPDATA carry. ParseDataServerRequest checks the line step by step:
 * command, address and port, optional data, trailing token. It leaves `reply` set to the refusal
 * of the first step that fails, so callers can return that text as it is. Every number is read
 * through SmallNumber, which bounds its digits and value. ClientModeOfData and ClientModeName map
 * between mode texts and mode numbers through one shared name table.
 */
#include "server/DataServerRequest.h"

#include <array>

#include "devices/remote/RemoteRecords.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"

namespace orb {
namespace {

// Each name has seven characters, matching the fixed split at index 7 in ParseDataServerRequest.
constexpr std::array<std::string_view, 6> kCommands = {"CONNECT", "DISCONN", "TRYBABY",
                                                       "ARCHIVE", "GETDATA", "APPDATA"};
// The index is the log type, so the name at index i stands for mode kClientModeFirstLog + i in
// both directions.
constexpr std::array<std::string_view, kServerLogTypes> kLogModeNames = {
    "PHASELOG", "FREQLOG",   "PHASEDIFFLOG", "LTVLOG", "LTVDIFFLOG", "PHASEPREDECESSORLOG",
    "USERLOG1", "USERLOG2"};

// Only blanks (0x20) are removed, from both ends; tabs and other whitespace stay in the text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  // An empty field counts as not all digits, so SmallNumber and ParseArchiveStamp refuse empty
  // fields.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number no greater than `highest`; at most 9 digits are looked
// at, so nothing overflows.
std::optional<uint32_t> SmallNumber(std::string_view text, uint32_t highest) {
  // Nine digits reach at most 999,999,999, which fits in uint32_t. Leading zeros are allowed:
  // "0065535" passes with highest 65535, while "65536" does not.
  if (!AllDigits(text) || text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<uint32_t>(c - '0');
  if (value > highest) return std::nullopt;
  return value;
}

}  // namespace

bool ParseDataServerRequest(std::string_view line, TDataServerRequest& request,
                            std::string& reply) {
  // The refusal is set before each step, so every early return carries the text for the step that
  // failed.
  reply = "ERR unknown request: " + std::string(line);
  if (line.find(' ') != 7) return false;
  const std::string_view command = line.substr(0, 7);
  const std::string_view rest = line.substr(8);

  reply = "ERR bad format (IP:Port): " + std::string(rest);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon < 7) return false;
  const std::string_view ip = Trim(rest.substr(0, colon));
  const std::optional<uint32_t> address = ParseIPv4(ip);
  if (!address) return false;
  // The port ends at the first blank: "5000 MODE=FREQLOG" gives port "5000" and data
  // "MODE=FREQLOG". A blank right after the colon leaves the port text empty, and the line is
  // refused.
  std::string_view portAndData = rest.substr(colon + 1);
  const size_t blank = portAndData.find(' ');
  const std::string_view portText = portAndData.substr(0, blank);
  const std::optional<uint32_t> port = SmallNumber(portText, 65535);
  if (!port) return false;

  request.Command = std::string(command);
  request.IP = std::string(ip);
  request.Address = *address;
  request.Port = static_cast<uint16_t>(*port);
  request.Data = blank == std::string_view::npos ? std::string() : std::string(portAndData.substr(blank + 1));
  // The blank in front makes a token field at the very start of Data look the same as one after
  // other data. field == 0 then means Data held nothing but the token.
  const std::string blankAndData = " " + request.Data;
  request.Token = std::string(DataServerTokenOf(blankAndData));
  if (!request.Token.empty()) {
    const size_t field = blankAndData.rfind(kDataServerTokenField);
    // substr(1, field - 1) drops the added blank and everything from the token field on.
    request.Data = field == 0 ? std::string() : blankAndData.substr(1, field - 1);
  }
  // The command is only checked against the known list after the address and port parse, so an
  // unknown command with a bad address gets the format refusal.
  for (const std::string_view known : kCommands) {
    if (command == known) {
      reply.clear();
      return true;
    }
  }
  reply = "ERR request not supported: " + std::string(command);
  return false;
}

std::optional<uint8_t> ClientModeOfData(std::string_view data) {
  if (data.empty()) return kClientModeReports;
  if (!data.starts_with("MODE=")) return std::nullopt;
  const std::string_view name = data.substr(5);
  for (size_t type = 0; type < kLogModeNames.size(); ++type)
    if (name == kLogModeNames[type]) return static_cast<uint8_t>(kClientModeFirstLog + type);
  return std::nullopt;
}

std::string ClientModeName(uint8_t mode) {
  if (mode == kClientModeReports) return "all Reports";
  // Modes 16..23 get their log names and 7 gets "all Reports"; anything else, such as archive mode
  // 255, is shown in hex.
  if (mode >= kClientModeFirstLog && mode < kClientModeFirstLog + kServerLogTypes)
    return std::string(kLogModeNames[mode - kClientModeFirstLog]);
  return IntToHex(mode, 2);
}

TConnectData SplitConnectData(std::string_view data) {
  // Because the key starts with a blank, the separating blank is not part of Mode: "MODE=PHASELOG
  // UTC-Time=hh:nn" gives Mode "MODE=PHASELOG" and TimeFormat "hh:nn". Data that begins with
  // "UTC-Time=" without a blank becomes Mode as a whole.
  constexpr std::string_view kTimeKey = " UTC-Time=";
  TConnectData result;
  const size_t at = data.find(kTimeKey);
  if (at == std::string_view::npos) {
    result.Mode = std::string(data);
    return result;
  }
  result.Mode = std::string(data.substr(0, at));
  result.TimeFormat = std::string(data.substr(at + kTimeKey.size()));
  result.WithTimeStamp = true;
  return result;
}

std::optional<TDateTime> ParseArchiveStamp(std::string_view text) {
  // The text must be 8 digits, an underscore and 6 digits, 15 characters in all.
  if (text.size() != 15 || text[8] != '_') return std::nullopt;
  const std::string_view date = text.substr(0, 8);
  const std::string_view time = text.substr(9);
  if (!AllDigits(date) || !AllDigits(time)) return std::nullopt;
  TDateTimeParts parts;
  // The dereferences cannot fail: every field is all digits and at most 4 or 2 digits long, so
  // each stays within 9999 or 99.
  parts.Year = static_cast<int>(*SmallNumber(date.substr(0, 4), 9999));
  parts.Month = static_cast<int>(*SmallNumber(date.substr(4, 2), 99));
  parts.Day = static_cast<int>(*SmallNumber(date.substr(6, 2), 99));
  parts.Hour = static_cast<int>(*SmallNumber(time.substr(0, 2), 99));
  parts.Minute = static_cast<int>(*SmallNumber(time.substr(2, 2), 99));
  parts.Second = static_cast<int>(*SmallNumber(time.substr(4, 2), 99));
  TDateTime value;
  // Year 0 passes the digit checks, so it is refused here. The other ranges, such as month and
  // day, are left to TryEncodeDateTime.
  if (parts.Year < 1 || !TryEncodeDateTime(parts, value)) return std::nullopt;
  return value;
}

std::string SanitizeAppData(std::string_view data, size_t maxLength) {
  // The text is cut to maxLength first, and a shorter text is kept whole. Tab, CR, LF and DEL
  // become blanks, while bytes of 0x80 and above are kept.
  std::string result(data.substr(0, maxLength));
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return result;
}

}  // namespace orb
