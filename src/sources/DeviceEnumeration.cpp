/*
 * Lists device nodes under root/dev by name prefix, and network interfaces under
 * root/sys/class/net whose type file reads the CAN hardware type; each list is sorted. A missing
 * folder gives an empty list instead of an exception.
 */
#include "sources/DeviceEnumeration.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace orb {
namespace {

constexpr int kArpHardwareCan = 280;

std::vector<std::string> DevicesStartingWith(const std::filesystem::path& root, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "dev", error)) {
    const std::string name = entry.path().filename().string();
    // The returned paths start with "/dev/" whatever `root` is, so a test root still yields
    // system-style paths.
    if (name.rfind(prefix, 0) == 0) names.push_back("/dev/" + name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> CanInterfaces(const std::filesystem::path& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "sys/class/net", error)) {
    std::ifstream typeFile(entry.path() / "type");
    int type = 0;
    // An interface whose type file is missing or not a number is skipped.
    if (typeFile >> type && type == kArpHardwareCan) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TDeviceEnumeration EnumerateDevices(const std::filesystem::path& root) {
  return {DevicesStartingWith(root, "ttyACM"), DevicesStartingWith(root, "ttyUSB"), CanInterfaces(root)};
}

}  // namespace orb
