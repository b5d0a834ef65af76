/*
 * Parses a typed connection string and then chooses the device target it names.
 * SplitConnectionString strips the optional "ORC2:/" prefix and then at most one of "HOST:/",
 * "CDC:/" or "SERIAL:/". It removes the keyword flags and a USERID=digits pair, and splits what is
 * left at the last colon into address and parameter, unless the whole text is an existing file.
 * SelectDevice tests that result in a fixed order: CAN, TCP, archive, simulator, host or IPv4,
 * local device, then file. The first match fills the TDeviceTarget; otherwise it returns an error
 * and a message. Every machine lookup goes through IConnectionEnvironment, which
 * TSystemConnectionEnvironment answers with std::filesystem, stat/lstat and getaddrinfo.
 */
#include "sources/QM_ConnectionString.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <algorithm>
#include <filesystem>

#include "debuglog/LogUnit.h"
#include "platform/ConvertError.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// ASCII-only, so the case-insensitive matches below do not depend on the locale; characters other
// than a..z pass unchanged.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Both sides are upper-cased copies, so "host:/x" matches "HOST:/"; text shorter than the prefix
  // is rejected before any copy.
  return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

std::string Trimmed(std::string_view text) { return std::string(TrimControl(text)); }

// Removes the first occurrence of `keyword` (any case); true when found.
bool RemoveKeyword(std::string& text, std::string_view keyword) {
  // The index found in the upper-cased copy is valid in the original because AsciiUpper keeps the
  // length. Keywords are passed with a leading blank, so on trimmed text they only match after the
  // address, e.g. "COM1 ReportStruct".
  const size_t at = Upper(text).find(Upper(keyword));
  if (at == std::string::npos) return false;
  text.erase(at, keyword.size());
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "USERID=" and its digits; the value is kept only for users 1..4.
void TakeUserId(std::string& text, int logId, uint8_t& userId) {
  constexpr std::string_view kKey = "USERID=";
  const std::string upper = Upper(text);
  size_t at = upper.find(kKey);
  // Skips matches not followed by a digit, so in "USERID=x USERID=3" the second one is taken.
  while (at != std::string::npos &&
         (at + kKey.size() >= text.size() || !IsDigit(text[at + kKey.size()]))) {
    at = upper.find(kKey, at + 1);
  }
  if (at == std::string::npos) return;
  size_t end = at + kKey.size();
  while (end < text.size() && IsDigit(text[end])) ++end;
  const std::string digits = text.substr(at + kKey.size(), end - at - kKey.size());
  // Key and digits leave the text even when the value is rejected, so "USERID=7" vanishes and
  // userId keeps its earlier value.
  text.erase(at, end - at);
  int32_t value = 0;
  // Overlong digit runs fail TryTextToInt32 and are logged like 0 or 5.
  if (TryTextToInt32(digits, value) && value >= 1 && value <= 4) {
    userId = static_cast<uint8_t>(value);
  } else {
    LogDebug(logId, ".SplitConnectionString: invalid UserID " + digits);
  }
}

bool ParsePort(std::string_view text, uint16_t& port) {
  int32_t value = 0;
  // The digit test rejects signs and blanks before conversion; "0" passes and means the device's
  // default port.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit) ||
      !TryTextToInt32(text, value) || value > 65535) {
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

bool HexDigit(char c, uint8_t& value) {
  const char u = AsciiUpper(c);
  // The comma operator stores the digit value and yields true.
  if (IsDigit(u)) return value = static_cast<uint8_t>(u - '0'), true;
  if (u >= 'A' && u <= 'F') return value = static_cast<uint8_t>(u - 'A' + 10), true;
  return false;
}

// "RACK" + node digit [" CHANNEL" + 0..3] [" TYPE=0x20" or "0x21"].
bool ParseCanParameter(std::string_view text, TDeviceTarget& target) {
  // Trimmed and upper-cased once, so "RackB Channel2 Type=0x21" gives node 0xB, channel 2 and type
  // 0x21. The node digit must follow "RACK" directly, and channel and type may each be left out
  // but keep this order.
  const std::string upper = Upper(TrimControl(text));
  std::string_view rest = upper;
  constexpr std::string_view kRack = "RACK", kChannel = " CHANNEL", kType = " TYPE=0X";
  if (rest.substr(0, kRack.size()) != kRack || rest.size() < kRack.size() + 1 ||
      !HexDigit(rest[kRack.size()], target.CanNode)) {
    return false;
  }
  rest.remove_prefix(kRack.size() + 1);
  if (rest.substr(0, kChannel.size()) == kChannel) {
    rest.remove_prefix(kChannel.size());
    if (rest.empty() || rest[0] < '0' || rest[0] > '3') return false;
    target.CanChannel = static_cast<uint8_t>(rest[0] - '0');
    rest.remove_prefix(1);
  }
  if (rest.substr(0, kType.size()) == kType) {
    rest.remove_prefix(kType.size());
    // Type must be the last thing in the text; anything after "20" or "21" fails.
    if (rest != "20" && rest != "21") return false;
    target.CanType = rest == "20" ? 0x20 : 0x21;
    rest = {};
  }
  // Leftover text such as "RACK1X" makes the parameter invalid.
  return rest.empty();
}

// Only the start of the message; the caller appends the connection string for QM_Err_BadFormat.
TQM_Result Invalid(std::string& message, std::string_view text) {
  message = text;
  return QM_Err_BadFormat;
}

// "TCP:" / "ARCHIVE:" + IPv4 in the address part; the address after the
// prefix, or nothing when it is no IPv4 address.
bool NetworkPrefix(const std::string& address, std::string_view prefix, std::string& ip) {
  // The prefix is skipped by length only; callers have already matched it case-insensitively. An
  // address of just "TCP" or "ARCHIVE" leaves ip empty.
  ip = address.size() > prefix.size() ? address.substr(prefix.size()) : std::string();
  return IsValidIPv4(ip);
}

TDateTime ParseArchiveTime(std::string_view text, bool& ok) {
  try {
    // Set before the call, so only EConvertError turns it false; other exceptions propagate.
    ok = true;
    return ArchiveTimeFromText(TrimControl(text));
  } catch (const EConvertError&) {
    ok = false;
    return TDateTime();
  }
}

TQM_Result SelectArchive(const TConnectionString& connection, TDeviceTarget& target,
                         std::string& message) {
  if (!NetworkPrefix(connection.FAddress, "ARCHIVE:", target.Address)) {
    return Invalid(message, "Invalid TCP-Server address: ");
  }
  const std::string& parameter = connection.FParameter;
  // The parameter is the port, one blank, the start time and optionally ";" plus the end time.
  const size_t blank = parameter.find(' ');
  // No blank means only a port was given.
  if (blank == std::string::npos) return Invalid(message, "TCP-Archive StartTime missing: ");
  if (!ParsePort(std::string_view(parameter).substr(0, blank), target.Port)) {
    return Invalid(message, "Invalid TCP-Server address: ");
  }
  const std::string_view times = std::string_view(parameter).substr(blank + 1);
  const size_t semicolon = times.find(';');
  bool ok = false;
  target.ArchiveStart = ParseArchiveTime(times.substr(0, semicolon), ok);
  if (!ok) return Invalid(message, "Invalid TCP-Archive StartTime: ");
  // Without ";" the archive has no end and ArchiveEnd stays default.
  target.ArchiveOpenEnd = semicolon == std::string_view::npos;
  if (!target.ArchiveOpenEnd) {
    target.ArchiveEnd = ParseArchiveTime(times.substr(semicolon + 1), ok);
    if (!ok) return Invalid(message, "Invalid TCP-Archive EndTime: ");
  }
  target.Kind = TDeviceKind::Archive;
  target.Splash = "Connecting to TCP-Archiv " + target.Address + ":" + IntToText(target.Port) +
                  ". Please wait...";
  return QM_No_Err;
}

}  // namespace

TQM_Result SplitConnectionString(std::string_view text, const IConnectionEnvironment& environment,
                                 int logId, TConnectionString& out) {
  // Reset first, so flags of an earlier parse never survive.
  out = TConnectionString();
  std::string rest = Trimmed(text);
  // "ORC2:/" is only recognised before the other prefixes, e.g. "ORC2:/HOST:/name".
  if (StartsWithNoCase(rest, "ORC2:/")) {
    out.FisORC2 = true;
    rest.erase(0, 6);
  }
  if (StartsWithNoCase(rest, "HOST:/")) {
    out.FisHost = true;
    rest.erase(0, 6);
  } else if (StartsWithNoCase(rest, "CDC:/")) {
    out.FTransport = TLocalTransport::kCdc;
    // "CDC:/dev/pts/3" becomes "/dev/pts/3"; "SERIAL:/" likewise loses seven of its eight
    // characters, while "HOST:/" loses all six.
    rest.erase(0, 4);  // the path keeps its "/"
  } else if (StartsWithNoCase(rest, "SERIAL:/")) {
    out.FTransport = TLocalTransport::kSerial;
    rest.erase(0, 7);
  }
  out.FReportStruct = RemoveKeyword(rest, " ReportStruct");
  TakeUserId(rest, logId, out.FUserId);
  // Removing a keyword can leave blanks at the ends, e.g. "COM1 USERID=2" becomes "COM1 ".
  rest = Trimmed(rest);
  out.FileDataLoopForEver = RemoveKeyword(rest, " LOOP_FOR_EVER");
  out.FileDataWait = RemoveKeyword(rest, " WAIT_INTERVAL");
  rest = Trimmed(rest);

  // A leading colon leaves no address.
  if (!rest.empty() && rest[0] == ':') return QM_Err_BadFormat;
  const size_t colon = rest.rfind(':');
  // Paths may hold ":" (a drive letter elsewhere): a whole existing file
  // name is all address.
  if (colon == std::string::npos || environment.FileExists(rest)) {
    out.FAddress = rest;
  } else {
    out.FAddress = Trimmed(std::string_view(rest).substr(0, colon));
    out.FParameter = Trimmed(std::string_view(rest).substr(colon + 1));
  }
  return QM_No_Err;
}

TQM_Result SelectDevice(const TConnectionString& connection,
                        const IConnectionEnvironment& environment, int logId, TDeviceTarget& target,
                        std::string& message) {
  // Reset so no field of an earlier selection survives a failed one.
  target = TDeviceTarget();
  message.clear();
  const std::string& address = connection.FAddress;
  const std::string& parameter = connection.FParameter;
  const std::string upper = Upper(address);
  // Only a parameterless address counts as a file.
  const bool isFile = environment.FileExists(address) && parameter.empty();

  // Any other address starting with "CAN", not a host or file, is a bad CAN address rather than a
  // local device.
  if (!connection.FisHost && !isFile && upper.starts_with("CAN")) {
    if (upper != "CAN" || !ParseCanParameter(parameter, target)) {
      return Invalid(message, "Invalid CAN address: ");
    }
    target.Kind = TDeviceKind::CanRack;
    // Node 0xB on channel 2 reads "Rack B/2".
    target.Address = "Rack " + IntToHex(target.CanNode, 1) + "/" + IntToText(target.CanChannel);
    return QM_No_Err;
  }
  if (!connection.FisHost && (upper == "TCP" || upper.starts_with("TCP:"))) {
    if (!NetworkPrefix(address, "TCP:", target.Address) || !ParsePort(parameter, target.Port)) {
      return Invalid(message, "Invalid TCP-Server address: ");
    }
    target.Kind = TDeviceKind::TcpServer;
    target.Splash =
        "Connecting to TCP-Server " + target.Address + ":" + parameter + ". Please wait...";
    return QM_No_Err;
  }
  if (!connection.FisHost && (upper == "ARCHIVE" || upper.starts_with("ARCHIVE:"))) {
    return SelectArchive(connection, target, message);
  }
  // Compared case-sensitively and also reached with "HOST:/".
  if (address == kSimulatorName) {
    target.Kind = TDeviceKind::Simulator;
    target.Address = address;
    return QM_No_Err;
  }
  if (connection.FisHost || IsValidIPv4(address)) {
    // The port is optional here; without one Port stays 0.
    if (!parameter.empty() && !ParsePort(parameter, target.Port)) {
      return Invalid(message, "Invalid port: ");
    }
    target.Address = address;
    if (connection.FisHost) {
      const std::vector<std::string> found = environment.ResolveHost(address);
      // No address and several addresses both count as not found.
      if (found.size() != 1) {
        LogDebug(logId, ".OpenConnection hostname not found " + address);
        message = "Host name not found: " + address;
        return QM_DeviceNotFound;
      }
      LogDebug(logId, ".OpenConnection hostname " + address + " -> " + found.front());
      target.Address = found.front();
    }
    target.Kind = TDeviceKind::Network;
    target.Splash = "Connecting to " + target.Address + (parameter.empty() ? "" : ":" + parameter) +
                    ". Please wait...";
    return QM_No_Err;
  }
  target.Transport = connection.FTransport;
  if (environment.IsLocalDevice(address)) {
    int32_t baud = 0;
    // A missing, non-numeric, zero or negative parameter gives kDefaultBaud; "9600" gives 9600.
    target.Baud = TryTextToInt32(parameter, baud) && baud > 0 ? baud : kDefaultBaud;
    target.Kind = TDeviceKind::Local;
    target.Address = address;
    return QM_No_Err;
  }
  // Retries a device name that holds a colon and was split at it.
  if (!parameter.empty() && environment.IsLocalDevice(address + ":" + parameter)) {
    target.Kind = TDeviceKind::Local;
    target.Address = address + ":" + parameter;
    return QM_No_Err;
  }
  if (connection.FTransport != TLocalTransport::kByName) {
    // A named transport is a port or nothing, never a file.
    message = "Device not found: " + address;
    return QM_DeviceNotFound;
  }
  if (isFile) {
    target.Kind = TDeviceKind::File;
    target.Address = address;
    return QM_No_Err;
  }
  message = "Device not found: " + address;
  return QM_DeviceNotFound;
}

// ---- The machine's own answers ----------------------------------------------

bool TSystemConnectionEnvironment::FileExists(const std::string& path) const {
  // The error_code overload makes failures such as missing permission return false instead of
  // throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A character device under /dev, or a symlink anywhere that leads to one
// (udev's names by id, the simulator's --link).
bool TSystemConnectionEnvironment::IsLocalDevice(const std::string& name) const {
  struct stat info {};
  // stat follows links, so the character-device test applies to the link's target.
  if (name.empty() || ::stat(name.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  if (name.starts_with("/dev/")) return true;
  struct stat link {};
  // Outside /dev the name itself must be a symlink, checked with lstat.
  return ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

std::vector<std::string> TSystemConnectionEnvironment::ResolveHost(const std::string& name) const {
  addrinfo hints{};
  // IPv4 only; SOCK_STREAM keeps the resolver from repeating each address per socket type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<std::string> addresses;
  // On failure the list was not allocated, so there is nothing to free.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) continue;
    // Duplicates are dropped so a host listed twice still passes SelectDevice's single-address
    // test.
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
      addresses.emplace_back(text);
    }
  }
  ::freeaddrinfo(list);
  return addresses;
}

}  // namespace orb
