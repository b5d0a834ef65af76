/*
 * Turns the dialog's TConnectionEntries into connection strings and back, and checks typed
 * addresses. ConnectionPart builds the text for each type; BuildOpenString adds a counter's user
 * id, and BuildDisplayString swaps an empty text for a message. ParseOpenString first cuts off the
 * user id and then splits the rest by the ConnectionType already set in the entries, since the
 * string names no type. The prefixes below serve both sides, so building and parsing must change
 * together.
 */
#include "display/ConnectionCodec.h"

#include <array>
#include <cctype>

#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// The connection types as the session stores them.
enum : int { kUSB = 0, kSerial = 1, kNetwork = 2, kTCPServer = 3, kFile = 4, kCAN = 5, kArchive = 6, kBlueTooth = 7, kDemoNone = 8 };

constexpr std::string_view kUserIdKey = "USERID=";
constexpr std::string_view kLabJackPrefix = "LabJack-T4: ";
constexpr std::string_view kMonitorPrefix = "TCW122B-CM: ";
constexpr std::string_view kHostPrefix = "HOST:/";
constexpr std::string_view kORC2Prefix = "ORC2:/";
constexpr std::string_view kServerPrefix = "TCP:";
constexpr std::string_view kArchivePrefix = "ARCHIVE:";
constexpr std::string_view kCanPrefix = "CAN:RACK";
constexpr std::string_view kCanChannel = " CHANNEL";
constexpr std::string_view kCanType = " TYPE=0x";
constexpr std::string_view kLoopKeyword = " LOOP_FOR_EVER";
constexpr std::string_view kWaitKeyword = " WAIT_INTERVAL";
constexpr std::string_view kNoConnection = "none";

std::string Trimmed(std::string_view text) { return std::string(TrimControl(text)); }

// Compares ASCII without regard to case, so "archive:" counts as the archive prefix. On a mismatch
// the text is left untouched.
bool RemovePrefix(std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  text.erase(0, prefix.size());
  return true;
}

// Unlike RemovePrefix, this matches case-sensitively and anywhere in the text, and removes only
// the first occurrence.
bool RemoveKeyword(std::string& text, std::string_view keyword) {
  const size_t at = text.find(keyword);
  if (at == std::string::npos) return false;
  text.erase(at, keyword.size());
  return true;
}

// An empty text counts as no number, so an empty baud field adds no ":" to a serial string.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The address part of a counter's network string: the resolved name or the
// address, empty while neither is known.
std::string NetworkAddressPart(const TConnectionEntries& entries, bool forDisplay) {
  // For the stored string a known host name wins, prefixed with "HOST:/"; the display always shows
  // the address.
  if (entries.Address.empty()) return {};
  if (!entries.Host.empty() && !forDisplay) return std::string(kHostPrefix) + entries.Host;
  return entries.Address;
}

std::string NetworkString(const TConnectionEntries& entries, bool forDisplay) {
  if (entries.SessionType == skLabJack) {
    if (entries.LabJackAddress.empty() || entries.LabJackAddress == kNoLabJackDevices) return {};
    return std::string(kLabJackPrefix) + entries.LabJackAddress;
  }
  const std::string address = NetworkAddressPart(entries, forDisplay);
  // Without an address a port alone would make a string no source can open.
  if (address.empty()) return {};
  if (entries.SessionType == skSnmpMonitor) return std::string(kMonitorPrefix) + address;
  return entries.Port.empty() ? address : address + ":" + entries.Port;
}

// An empty required entry gives an empty text, which callers treat as nothing chosen; unlisted
// types such as Bluetooth also give empty.
std::string ConnectionPart(const TConnectionEntries& entries, bool forDisplay) {
  switch (entries.ConnectionType) {
    case kUSB:
      if (entries.UsbDevice.empty()) return {};
      return entries.SessionType == skLabJack ? std::string(kLabJackPrefix) + entries.UsbDevice : entries.UsbDevice;
    case kSerial:
      if (entries.SerialPort.empty()) return {};
      return IsDigits(entries.Baud) ? entries.SerialPort + ":" + entries.Baud : entries.SerialPort;
    case kNetwork:
      return NetworkString(entries, forDisplay);
    case kTCPServer:
      return entries.Server.empty() ? std::string() : std::string(kServerPrefix) + entries.Server;
    case kArchive:
      if (entries.Server.empty()) return {};
      // The period follows one blank even when it is empty; ParseOpenString splits at that first
      // blank.
      return std::string(kArchivePrefix) + entries.Server + " " + entries.ArchivePeriod;
    case kFile: {
      if (entries.FileName.empty()) return {};
      std::string text = entries.FileName;
      if (entries.FileLoop) text += kLoopKeyword;
      if (entries.FileWait) text += kWaitKeyword;
      return text;
    }
    case kCAN:
      // Only the low four bits of the node are written, as one hex digit: node 3, channel 2 and no
      // ORC2 give "CAN:RACK3 CHANNEL2 TYPE=0x20".
      return std::string(kCanPrefix) + IntToHex(static_cast<uint64_t>(entries.CanNode & 0xF), 1) +
             std::string(kCanChannel) + IntToText(entries.CanChannel) + std::string(kCanType) +
             (entries.CanORC2 ? "21" : "20");
    case kDemoNone:
      if (!entries.DemoData) return std::string(kNoConnection);
      if (entries.SessionType == skSnmpMonitor) return "DemoSensor";
      if (entries.SessionType == skLabJack) return std::string(kLabJackPrefix) + "DemoSensor";
      return "DemoData";
    default:
      return {};
  }
}

// Used only when ConnectionPart gave nothing; the list sizes tell a list with nothing picked from
// an empty one.
std::string MissingText(const TConnectionEntries& entries, const TDeviceListSizes& lists) {
  switch (entries.ConnectionType) {
    case kUSB:
      return lists.Usb > 0 ? "No Q+M device selected on USB" : "No Q+M devices found on USB";
    case kSerial:
      return lists.Serial > 0 ? "No serial port selected" : "No serial ports found";
    case kNetwork:
      return entries.SessionType == skLabJack ? kNoLabJackDevices : kNetworkAddressMissing;
    case kTCPServer:
      return "TCP server address missing";
    case kArchive:
      return "TCP archive address missing";
    case kFile:
      return "Filename missing";
    default:
      return {};
  }
}

// "USERID=" + n at the end: cut off, with the user id it names (1..4).
void TakeUserId(std::string& text, int& userId) {
  // Reset first, so a string without the key leaves the default user id.
  userId = 0;
  // The key may sit anywhere, and everything from it on is cut even when the number is invalid.
  // "COM3:115200 USERID=2" leaves "COM3:115200" and user id 2, while "USERID=7" leaves user id 0.
  const size_t at = text.find(kUserIdKey);
  if (at == std::string::npos) return;
  int32_t value = 0;
  if (TryTextToInt32(Trimmed(std::string_view(text).substr(at + kUserIdKey.size())), value) && value >= 1 &&
      value <= 4) {
    userId = value;
  }
  text = Trimmed(std::string_view(text).substr(0, at));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

// Defaults come first; each field then replaces its default only when well formed. The node is the
// single character after the prefix, the channel is one digit 0..3 after " CHANNEL", and ORC2 is
// set only for "21" right after " TYPE=0x".
void ParseCan(std::string rest, TConnectionEntries& entries) {
  RemovePrefix(rest, kCanPrefix);
  entries.CanNode = kDefaultCanNode;
  entries.CanChannel = 0;
  if (!rest.empty() && HexDigit(rest[0]) >= 0) entries.CanNode = HexDigit(rest[0]);
  const size_t channel = rest.find(kCanChannel);
  if (channel != std::string::npos && channel + kCanChannel.size() < rest.size()) {
    const int digit = rest[channel + kCanChannel.size()] - '0';
    if (digit >= 0 && digit <= 3) entries.CanChannel = digit;
  }
  const size_t type = rest.find(kCanType);
  entries.CanORC2 = type != std::string::npos && rest.compare(type + kCanType.size(), 2, "21") == 0;
}

void ParseNetwork(std::string rest, TConnectionEntries& entries) {
  // The && chain stops at the first prefix that matches, so at most one prefix is removed.
  if (!RemovePrefix(rest, kORC2Prefix) && !RemovePrefix(rest, kHostPrefix) &&
      !RemovePrefix(rest, kMonitorPrefix)) {
    RemovePrefix(rest, kLabJackPrefix);
  }
  if (entries.SessionType == skLabJack) {
    entries.LabJackAddress = rest;
    return;
  }
  // Without a colon, Port becomes empty rather than keeping the default. A host name stays in
  // Address, and Host is not filled here.
  const size_t colon = rest.find(':');
  entries.Address = Trimmed(std::string_view(rest).substr(0, colon));
  entries.Port = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
}

}  // namespace

std::string BuildOpenString(const TConnectionEntries& entries) {
  std::string text = ConnectionPart(entries, false);
  // The user id is offered for counters only.
  if (!text.empty() && entries.UserId != 0 && entries.SessionType == skCounter) {
    text += " " + std::string(kUserIdKey) + IntToText(entries.UserId);
  }
  return text;
}

std::string BuildDisplayString(const TConnectionEntries& entries, const TDeviceListSizes& lists) {
  if (entries.ConnectionType == kCAN) return std::string(kCanPrefix);
  const std::string text = ConnectionPart(entries, true);
  return text.empty() ? MissingText(entries, lists) : text;
}

// The caller must set ConnectionType, and SessionType for USB and network, before this call. Host
// and Address are always cleared first.
void ParseOpenString(std::string_view openString, TConnectionEntries& entries) {
  std::string rest = Trimmed(openString);
  TakeUserId(rest, entries.UserId);
  entries.Host.clear();
  entries.Address.clear();
  switch (entries.ConnectionType) {
    case kUSB:
      if (!RemovePrefix(rest, kORC2Prefix)) RemovePrefix(rest, kLabJackPrefix);
      entries.UsbDevice = rest;
      break;
    case kSerial: {
      // Device paths hold no ":", so the baud rate follows the last one.
      const size_t colon = rest.rfind(':');
      entries.SerialPort = rest.substr(0, colon);
      // Without a colon the whole text is the port, and the baud rate falls back to 115200.
      entries.Baud = colon == std::string::npos ? std::string(kDefaultBaudText) : rest.substr(colon + 1);
      break;
    }
    case kNetwork:
      ParseNetwork(rest, entries);
      break;
    case kTCPServer:
      RemovePrefix(rest, kServerPrefix);
      entries.Server = rest;
      break;
    case kArchive: {
      RemovePrefix(rest, kArchivePrefix);
      const size_t blank = rest.find(' ');
      entries.Server = rest.substr(0, blank);
      entries.ArchivePeriod = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
      break;
    }
    case kFile:
      // The keywords are removed wherever they occur, so "data.bin LOOP_FOR_EVER" gives FileName
      // "data.bin" and FileLoop true.
      entries.FileLoop = RemoveKeyword(rest, kLoopKeyword);
      entries.FileWait = RemoveKeyword(rest, kWaitKeyword);
      entries.FileName = rest;
      break;
    case kCAN:
      ParseCan(rest, entries);
      break;
    case kDemoNone:
      // Only the exact lower-case "none" means no connection; any other text, empty included,
      // turns demo data on.
      entries.DemoData = rest != kNoConnection;
      break;
    default:
      break;
  }
}

int NormalSessionType(int sessionType) { return sessionType == skORC2 ? skCounter : sessionType; }

int NormalConnectionType(int connectionType, int sessionType) {
  const bool sensor = sessionType == skSnmpMonitor || sessionType == skLabJack;
  // Values outside 0..8 become network for the two sensor types and USB otherwise. Bluetooth
  // becomes USB, and a LabJack never keeps None / Demo.
  if (connectionType > kDemoNone || connectionType < kUSB) return sensor ? kNetwork : kUSB;
  if (connectionType == kBlueTooth) return kUSB;
  if (sessionType == skLabJack && connectionType == kDemoNone) return kNetwork;
  return connectionType;
}

std::string ConnectionTypeName(int connectionType) {
  static constexpr std::array<const char*, 9> kNames = {"ctUSB",   "ctSerial", "ctNetwork",   "ctTCPServer", "ctFile",
                                                        "ctCAN",   "ctArchive", "ctBlueTooth", "ctDemoNone"};
  if (connectionType < 0 || connectionType >= static_cast<int>(kNames.size())) return "ctUnknown";
  return kNames[static_cast<size_t>(connectionType)];
}

bool IsIPv4(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = trimmed.find('.', start);
    const std::string_view part = std::string_view(trimmed).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int32_t value = 0;
    if (!IsDigits(part) || part.size() > 3 || !TryTextToInt32(part, value) || value > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool IsPortText(std::string_view text) {
  if (text.empty()) return true;
  int32_t value = 0;
  return IsDigits(text) && text.size() <= 5 && TryTextToInt32(text, value) && value <= 65535;
}

bool SplitServerField(std::string_view text, std::string& address, std::string& port) {
  const size_t colon = text.find(':');
  address = std::string(text.substr(0, colon));
  port = colon == std::string::npos ? std::string() : std::string(text.substr(colon + 1));
  if (!IsIPv4(address)) return false;
  return colon == std::string::npos || (!port.empty() && IsPortText(port));
}

TAddressCheck CheckRemoteIP(std::string_view text, const TResolveHost& resolve, const TChooseAddress& choose) {
  TAddressCheck check;
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return check;
  if (IsIPv4(trimmed)) {
    check.Ok = true;
    check.Address = trimmed;
    return check;
  }
  bool isName = false;
  // A letter or "-" anywhere makes the text a host name to resolve; otherwise it is taken with
  // only an error and no address.
  for (const char c : trimmed) isName = isName || std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '-';
  if (!isName) {
    // Neither an address nor a name: taken, but with no address to use.
    check.Ok = true;
    check.Error = "invalid IP";
    return check;
  }
  std::vector<std::string> addresses;
  // A failing resolver leaves its own error text in check.Error.
  if (!resolve(trimmed, addresses, check.Error)) return check;
  if (addresses.empty()) {
    check.Error = "Host not found";
    return check;
  }
  std::optional<std::string> chosen = addresses.front();
  if (addresses.size() > 1) chosen = choose(trimmed, addresses);
  if (!chosen) {
    check.Error = "IP not selected";
    return check;
  }
  check.Ok = true;
  check.Host = trimmed;
  check.Address = *chosen;
  return check;
}

std::optional<char> FilterFieldKey(TConnectionField field, char key) {
  const auto uc = static_cast<unsigned char>(key);
  // Backspace and digits pass in every field. A comma becomes a dot in the address and server
  // fields, and the port field takes nothing else.
  if (key == '\b' || std::isdigit(uc) != 0) return key;
  switch (field) {
    case TConnectionField::Address:
      if (key == ',') return '.';
      if (key == '-' || key == '.' || std::isalpha(uc) != 0) return key;
      return std::nullopt;
    case TConnectionField::Port:
      return std::nullopt;
    case TConnectionField::Server:
      if (key == ',') return '.';
      if (key == '.' || key == ':') return key;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orb
