#pragma once
// What sysfs says about the USB device behind a device folder: the first
// folder at or above it that names a vendor holds the device's ids and
// descriptor strings. `sysRoot` is "/sys" on a running system; tests give
// a fixture tree.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orb {

struct TUsbDescriptor {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::string Serial;
  std::string Product;
  std::string Manufacturer;
};

// The first line of a small sysfs attribute; empty when it cannot be read.
std::string ReadSysAttribute(const std::filesystem::path& file);

// The USB device at or above `folder` (a real path inside `sysRoot`); none
// when the walk reaches sysRoot/devices without finding one.
std::optional<TUsbDescriptor> UsbDeviceAbove(const std::filesystem::path& sysRoot, std::filesystem::path folder);

}  // namespace orb
