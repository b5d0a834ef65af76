/*
 * Finds the USB device behind a sysfs folder by walking up its parent folders until one holds an
 * idVendor attribute. It then reads that folder's ids and descriptor strings, each from the first
 * line of its attribute file.
 */
#include "platform/UsbSysfs.h"

#include <fstream>
#include <system_error>

#include "platform/NumberFormat.h"

namespace orb {

namespace {

uint16_t HexId(std::string_view text) {
  uint32_t value = 0;
  // Empty, over-long or unparsable text yields 0, so "1a2b" gives 0x1A2B but "12345" gives 0.
  if (text.empty() || text.size() > 4 || !TryHexTextToUInt32(text, value)) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string ReadSysAttribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line;
}

std::optional<TUsbDescriptor> UsbDeviceAbove(const std::filesystem::path& sysRoot, std::filesystem::path folder) {
  std::error_code error;
  const std::filesystem::path stop = sysRoot / "devices";
  // The walk also ends when no relative part is left, as at "/", whose parent is itself.
  while (folder.has_relative_path() && folder != stop && folder != sysRoot) {
    // A failed check sets `error` and counts as absent, so the walk goes on instead of throwing.
    if (std::filesystem::exists(folder / "idVendor", error)) {
      TUsbDescriptor found;
      found.VendorId = HexId(ReadSysAttribute(folder / "idVendor"));
      found.ProductId = HexId(ReadSysAttribute(folder / "idProduct"));
      found.Serial = ReadSysAttribute(folder / "serial");
      found.Product = ReadSysAttribute(folder / "product");
      found.Manufacturer = ReadSysAttribute(folder / "manufacturer");
      return found;
    }
    folder = folder.parent_path();
  }
  return std::nullopt;
}

}  // namespace orb
