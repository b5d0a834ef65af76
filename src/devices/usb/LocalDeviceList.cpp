/*
 * Builds the list of this machine's counters and serial ports from sysfs and derives the names
 * shown for each. Create rebuilds the list from empty on every call. It walks class/hidraw and
 * then class/tty in sorted order, resolves each entry to its real sysfs path and takes ids and
 * descriptor strings from the USB device above it. The TLocalDevice helpers read the serial number
 * and nick name out of the serial string, and DisplayName and Text build the lists' wording from
 * them.
 */
#include "devices/usb/LocalDeviceList.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "platform/UsbSysfs.h"

namespace orb {

namespace {

constexpr uint16_t kBootloaderPid = 4;
constexpr uint16_t kBootloaderPidByName = 1553;

// At most 8 hex digits, so the value fits a uint32_t; empty or longer text is rejected before
// conversion.
bool IsHexText(std::string_view text) {
  return !text.empty() && text.size() <= 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Entries of a class folder, sorted by name.
std::vector<std::filesystem::path> ClassEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  // A missing or unreadable folder sets error and yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) entries.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the list in the same order on every walk.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

uint32_t SerialNumberValue(std::string_view serialString, int logId) {
  // Without '_', find gives npos and the whole string is taken; e.g. "1A2B_Lab" gives "1A2B",
  // value 0x1A2B.
  const std::string_view part = serialString.substr(0, serialString.find('_'));
  uint32_t value = 0;
  if (part == "V1.0" || part.find("ORC2") != std::string_view::npos || !IsHexText(part) ||
      !TryHexTextToUInt32(part, value)) {
    LogDebug(logId, "UsbDevice.GetSerialNumberValue: not a LongWord: " + std::string(part));
    return kNoSerialNumber;
  }
  return value;
}

bool IsBootloader(uint16_t productId, std::string_view product) {
  return productId == kBootloaderPid ||
         (productId == kBootloaderPidByName && product.find("Bootloader") != std::string_view::npos);
}

uint32_t TLocalDevice::SerialNumber() const { return SerialNumberValue(SerialString); }

std::string TLocalDevice::NickName() const {
  // Everything after the first '_' is the nick name, so "1A2B_" and "1A2B" both give an empty one.
  const size_t underscore = SerialString.find('_');
  return underscore == std::string::npos ? std::string() : SerialString.substr(underscore + 1);
}

bool TLocalDevice::Bootloader() const { return IsBootloader(ProductId, Product); }

std::string TLocalDevice::DisplayName() const {
  std::string name = NickName();
  // Falls back to the serial string, else the path without "/dev/"; e.g. no serial and
  // "/dev/hidraw1" give "USB: hidraw1".
  if (name.empty()) name = "USB: " + (SerialString.empty() ? (Path.starts_with("/dev/") ? Path.substr(5) : Path) : SerialString);
  if (Bootloader()) name += " (" + Product + ")";
  if (Type == QM_CDC) name += " (" + PortName + ")";
  return name;
}

void TQM_LocalDeviceList::Create(int logId, const std::filesystem::path& sysRoot, const std::string& devRoot,
                                 uint16_t hidVendorId) {
  FItems.clear();
  std::error_code error;
  // add drops an entry whose link cannot be resolved, one that needs a USB device and has none,
  // and a HID device of another vendor when a vendor is given.
  auto add = [&](TQM_DeviceType type, const std::filesystem::path& entry, bool needsUsb) {
    const std::filesystem::path real = std::filesystem::canonical(entry, error);
    if (error) return;
    TLocalDevice item;
    item.Type = type;
    item.PortName = entry.filename().string();
    item.Path = devRoot + "/" + item.PortName;
    // A serial port without a USB device above it keeps zero ids and empty strings, so it has no
    // serial number.
    if (const std::optional<TUsbDescriptor> usb = UsbDeviceAbove(sysRoot, real)) {
      item.VendorId = usb->VendorId;
      item.ProductId = usb->ProductId;
      item.SerialString = usb->Serial;
      item.Product = usb->Product;
      item.Manufacturer = usb->Manufacturer;
    } else if (needsUsb) {
      return;
    }
    if (type == QM_HID && hidVendorId != 0 && item.VendorId != hidVendorId) return;
    LogDebug(logId, "TQM_LocalDeviceList: " + DeviceTypeName(type) + " " + item.Path + " " + item.DisplayName());
    FItems.push_back(std::move(item));
  };
  // HID devices are added before ttys, so Items lists them in that order.
  for (const std::filesystem::path& entry : ClassEntries(sysRoot / "class/hidraw")) add(QM_HID, entry, true);
  for (const std::filesystem::path& entry : ClassEntries(sysRoot / "class/tty")) {
    const std::string name = entry.filename().string();
    if (name.starts_with("ttyACM")) {
      add(QM_CDC, entry, true);
    } else if (std::filesystem::exists(entry / "device", error)) {
      // A tty with hardware behind it (ttyS*, ttyUSB*) is a serial port.
      add(QM_Serial, entry, false);
    }
  }
}

bool TQM_LocalDeviceList::Contains(std::string_view path) const {
  return std::any_of(FItems.begin(), FItems.end(), [&](const TLocalDevice& item) { return item.Path == path; });
}

int TQM_LocalDeviceList::IndexOfEqualItem(const TLocalDevice& other) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].IsEqual(other)) return static_cast<int>(i);
  return -1;
}

std::string TQM_LocalDeviceList::Text() const {
  std::string hid;
  std::string cdc;
  for (const TLocalDevice& item : FItems) {
    // Serial ports are skipped by the next line; any other non-HID item goes to the CDC list.
    std::string& list = item.Type == QM_HID ? hid : cdc;
    if (item.Type == QM_Serial) continue;
    if (!list.empty()) list += ", ";
    list += item.DisplayName();
  }
  // Empty lists still keep their labels, e.g. "HID: A; CDC: ".
  return "HID: " + hid + "; CDC: " + cdc;
}

}  // namespace orb
