/*
 * Holds one device's identity: peer type, serial number, hardware features, firmware and FPGA
 * versions, and the connected-user table. Most setters exchange atomics and log the old and new
 * value. The FPGA version text is parsed and checked here to derive the FPGA type. Connected-user
 * entries are decoded with a byte order chosen by the peer type.
 */
#include "devices/DeviceIdentity.h"

#include <algorithm>

#include "debuglog/LogFormat.h"
#include "debuglog/LogUnit.h"
#include "devices/QM_BaseDevice.h"
#include "platform/DateTime.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

TDeviceIdentity::TDeviceIdentity(const TQM_BaseDevice& device, IClock& clock, int logId)
    : FDevice(device), FClock(clock), FLogId(logId) {}

void TDeviceIdentity::Log(std::string_view text) const { LogDebug(FLogId, text); }

void TDeviceIdentity::SetPeerType(TQM_PeerType peer) {
  // Only QM_BinFile and QM_TxtFile devices take the peer type from here; for any other device type
  // the call is ignored.
  if (FDevice.DevType() != QM_BinFile && FDevice.DevType() != QM_TxtFile) return;
  const TQM_PeerType old = FPeerType.exchange(peer);
  if (old != peer) {
    LogChange(FLogId, "TQM_BaseDevice.SetPeerType", PeerTypeName(old), PeerTypeName(peer));
  }
}

void TDeviceIdentity::SetSerialNumberValue(uint32_t serial) {
  const uint32_t old = FSerialNumberValue.exchange(serial);
  if (old == serial) return;
  // FSerialNumberRead is set only on a change, so setting the value the field already holds does
  // not mark it as read.
  FSerialNumberRead = true;
  LogChange(FLogId, "TQM_BaseDevice.SetSerialNumberValue", THex{old, 8}, THex{serial, 8});
}

void TDeviceIdentity::SetCFUserID(uint8_t id) {
  LogChange(FLogId, "TQM_BaseDevice.SetCFUserID", FCFUserID, id);
  FCFUserID = id;
}

void TDeviceIdentity::SetHardFeature(uint16_t feature) {
  const uint16_t old = FHardFeature.exchange(feature);
  if (old != feature) {
    LogChange(FLogId, "TQM_BaseDevice.SetHardFeature", THex{old, 4}, THex{feature, 4});
  }
}

void TDeviceIdentity::SetHardFeature32(uint32_t feature) {
  const uint32_t old = FHardFeature32.exchange(feature);
  if (old == feature) return;
  LogChange(FLogId, "TQM_BaseDevice.SetHardFeature32", THex{old, 8}, THex{feature, 8});
  // Only a changed 32-bit value updates the 16-bit feature, from its low half: for example,
  // 0x12345678 gives 0x5678.
  SetHardFeature(static_cast<uint16_t>(feature));
}

void TDeviceIdentity::SetFirmwareVersionNumber(int number) {
  const int old = FFirmwareVersionNumber.exchange(number);
  LogChange(FLogId, "TQM_BaseDevice.SetFirmwareVersionNumber", old, number);
}

void TDeviceIdentity::SetESPFirmwareVersion(int major, int minor) {
  LogDebugFormat(FLogId, "TQM_BaseDevice.SetESPFirmwareVersion {}.{} -> {}.{}",
                 FFirmwareVersionMajor, FFirmwareVersionMinor, major, minor);
  FFirmwareVersionMajor = major;
  FFirmwareVersionMinor = minor;
}

// The expected form is "YYMMDDxCC": decimal year, month and day at offsets 0, 2 and 4, and a hex
// code at 7; the character at 6 is not checked. For example, "230415.1A" gives year 23, month 4,
// day 15 and code 0x1A. Unchanged text returns at once. Empty text keeps the previous FPGA type;
// any other text first resets it to ft_unknown, so rejected text leaves it unknown.
void TDeviceIdentity::SetFFPGAVersion(std::string_view text) {
  if (text == FFPGAVersion) return;
  FFPGAVersion.assign(text);
  const std::string tag = "TQM_BaseDevice.SetFFPGAVersion: ";
  if (text.empty()) {
    Log(tag + "empty string");
    return;
  }
  FFPGAtype = ft_unknown;
  if (text == "FFFFFF.FF") {
    Log(tag + "empty FPGA");
    return;
  }
  const auto field = [&](size_t start, std::string_view name, bool hex, int& value) {
    // Text too short for a field gives an empty part, which fails the size check.
    const std::string_view part = text.size() >= start + 2 ? text.substr(start, 2) : "";
    uint32_t number = 0;
    int32_t decimal = 0;
    const bool ok =
        part.size() == 2 &&
        (hex ? TryHexTextToUInt32(part, number)
             : std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                   TryTextToInt32(part, decimal));
    if (!ok) return false;
    value = hex ? static_cast<int>(number) : decimal;
    if (hex) {
      LogDebugFormat(FLogId, "{}{}{} -> 0x{}", tag, name, part, THex{number, 2});
    } else {
      LogDebugFormat(FLogId, "{}{}{} -> {}", tag, name, part, value);
    }
    return true;
  };
  int year = 0;
  int month = 0;
  int day = 0;
  int code = 0;
  if (!field(0, "year=", false, year) || !field(2, "month=", false, month) ||
      !field(4, "day=", false, day) || !field(7, "code=", true, code)) {
    Log(tag + "illegal FPGA version " + std::string(text));
    return;
  }
  const int currentYear = DecodeDateTime(FClock.NowLocal()).Year;
  // A year is rejected only if 2000 + year lies after the current local year; the day is checked
  // only against 1 to 31, not against the month.
  if (2000 + year > currentYear) {
    std::string message = tag + "illegal FPGA year " + std::string(text) + ", CurrentYear=";
    AppendIntText(message, currentYear);
    Log(message);
    return;
  }
  if (month == 0 || month > 12) {
    Log(tag + "illegal FPGA month " + std::string(text));
    return;
  }
  if (day == 0 || day > 31) {
    Log(tag + "illegal FPGA day " + std::string(text));
    return;
  }
  if (PeerType() == ptESP) {
    FFPGAtype = ft_MicroSemi;
  } else if (PeerType() == ptColdfire) {
    // A peer type other than ESP or ColdFire keeps ft_unknown.
    FFPGAtype = FirmwareVersionNumber() <= 72 || year <= 21 ? ft_Altera : ft_MicroSemi;
  }
  Log(tag + "FPGA type=" + std::string(FPGATypeName(FFPGAtype)));
}

std::unique_ptr<TQM_DeviceInfo> TDeviceIdentity::GetDeviceInfo() const {
  // Returns null while the serial number is still kUnknownSerial.
  if (SerialNumberValue() == kUnknownSerial) return nullptr;
  auto info = std::make_unique<TQM_DeviceInfo>();
  info->FSerialNumber = SerialNumberValue();
  info->FPeerType = PeerType();
  info->FHardFeature = HardFeature32();
  return info;
}

// ---- Connected users ----

uint32_t TDeviceIdentity::EntryValue(const uint8_t* entry) const {
  // Each entry is 4 bytes, read little-endian for ESP peers and big-endian for all others.
  return PeerType() == ptESP ? LoadLE<uint32_t>(entry) : LoadBE32(entry);
}

void TDeviceIdentity::SetUserConnected(std::string_view entries) {
  // Exactly 16 bytes, four entries of 4 bytes, are expected; any other length clears the text.
  if (entries.size() != 16) {
    Log("TQM_BaseDevice.SetUserConnected invalid string " + BytesToHex(entries));
    FUserConnected.clear();
    return;
  }
  std::string text = "Connected: ";
  for (size_t i = 0; i < 16; i += 4) {
    const std::string_view entry = entries.substr(i, 4);
    switch (EntryValue(reinterpret_cast<const uint8_t*>(entry.data()))) {
      case 0:
        text += "---     ";
        break;
      case 2:
        text += "USB     ";
        break;
      case 3:
        text += "CAN     ";
        break;
      case 4:
        text += "Serial     ";
        break;
      default:
        // Any value other than 0, 2, 3 or 4 is shown as an IPv4 address built from the four entry
        // bytes.
        text += IPv4FromBytes(entry) + "     ";
        break;
    }
  }
  FUserConnected = std::move(text);
}

std::string TDeviceIdentity::ConvertConnectedUsersBinToAnsi(
    std::string_view entries, std::string_view serverAddresses) const {
  std::string text;
  // At most four entries are read, and a trailing partial entry is ignored; for example, 10 bytes
  // give two entries.
  const size_t count = std::min<size_t>(4, entries.size() / 4);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view entry = entries.substr(4 * i, 4);
    text += "  ";
    AppendIntText(text, static_cast<int64_t>(i + 1));
    text += ": ";
    // "(me)" marks the entry for this device's own link type; an address entry is marked when it
    // occurs as a substring of serverAddresses.
    const auto mine = [&](bool own) { return own ? " (me)" : ""; };
    switch (EntryValue(reinterpret_cast<const uint8_t*>(entry.data()))) {
      case 0:
        text += "---";
        break;
      case 2:
        text += std::string("usb") + mine(FDevice.IsUSBDevice());
        break;
      case 3:
        text += std::string("can") + mine(FDevice.IsCANDevice());
        break;
      case 4:
        text += std::string("serial") + mine(FDevice.IsSerialDevice());
        break;
      default: {
        const std::string address = IPv4FromBytes(entry);
        text += address + mine(serverAddresses.find(address) != std::string_view::npos);
        break;
      }
    }
  }
  return text;
}

}  // namespace orb
