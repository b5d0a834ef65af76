// Kernel device events as the netlink socket delivers them, taken apart and
// turned into the windows' device events. Nothing may read out of bounds or
// throw; the sysfs root does not exist, so no file is read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/DeviceNotifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
  if (const auto uevent = orb::ParseUevent(bytes)) {
    if (const auto event = orb::DeviceEventOf(*uevent, "/nonexistent-sysfs")) {
      (void)orb::DescribeDeviceEvent(*event);
    }
  }
  return 0;
}
