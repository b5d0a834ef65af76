#pragma once
// The USB counters (CDC ports and HID devices) and serial ports of this
// machine, found by a walk through sysfs: a counter's tty or hidraw node,
// the USB device above it with its ids and descriptor strings, the serial
// number and nick name its serial string carries, and the name the lists
// show. The roots are folders so that tests can give a fixture tree.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/QM_CommonTypes.h"

namespace orb {

struct TLocalDevice {
  TQM_DeviceType Type = QM_CDC;  // QM_CDC, QM_HID or QM_Serial
  std::string Path{};              // "/dev/ttyACM0", "/dev/hidraw1", "/dev/ttyUSB0"
  std::string PortName{};          // "ttyACM0"
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::string SerialString{};      // counter serial in hex, "_", nick name
  std::string Product{};
  std::string Manufacturer{};

  uint32_t SerialNumber() const;
  std::string NickName() const;
  bool Bootloader() const;
  std::string DisplayName() const;
  bool IsEqual(const TLocalDevice& other) const { return Type == other.Type && Path == other.Path; }
};

inline constexpr uint32_t kNoSerialNumber = 0xFFFFFFFF;

// The part of a serial string before the first "_" as a hexadecimal
// number; "V1.0", a part with "ORC2" or anything not hexadecimal give
// kNoSerialNumber (logged on `logId`).
uint32_t SerialNumberValue(std::string_view serialString, int logId = -1);
// Bootloaders: product id 4, or 1553 with "Bootloader" in the product.
bool IsBootloader(uint16_t productId, std::string_view product);

class TQM_LocalDeviceList {
 public:
  // Walks `sysRoot` ("/sys"): class/tty/ttyACM* are CDC counters,
  // class/hidraw/* HID devices of `hidVendorId` (0: any), and ttys with a
  // device behind them (ttyS*, ttyUSB*) serial ports; device nodes are
  // named under `devRoot`.
  void Create(int logId, const std::filesystem::path& sysRoot = "/sys", const std::string& devRoot = "/dev",
              uint16_t hidVendorId = 0);
  const std::vector<TLocalDevice>& Items() const { return FItems; }
  bool Contains(std::string_view path) const;
  int IndexOfEqualItem(const TLocalDevice& item) const;
  // The display names of the USB counters, "HID: ...; CDC: ..." style.
  std::string Text() const;

 private:
  std::vector<TLocalDevice> FItems;
};

}  // namespace orb
