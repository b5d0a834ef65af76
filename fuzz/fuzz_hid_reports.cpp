// A HID report descriptor taken apart for its report lengths, and input
// reports of a HID counter, cut out of the fuzzer's bytes (a size
// byte, then that many report bytes) and fed to one joiner, and the output
// reports of the bytes as a command. Nothing may read out of bounds; a
// payload never exceeds the length byte's promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "devices/usb/HidReports.h"
#include "platform/HidPort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const orb::THidCaps caps = orb::HidCapsFromDescriptor({data, size});
  if (caps.InputReportLength > (size_t{1} << 21) + 1) std::abort();
  orb::THidReportJoiner joiner;
  const std::span<const uint8_t> bytes(data, size);
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = bytes[at++];
    const std::span<const uint8_t> report = bytes.subspan(at, std::min(length, bytes.size() - at));
    at += report.size();
    const orb::THidInput input = joiner.Feed(report);
    if (input.Payload.size() > 255 - orb::hid_rules::kPositionBytes) std::abort();
    if (input.CounterMismatch) (void)orb::THidReportJoiner::CounterText(input);
  }
  const std::string_view command(reinterpret_cast<const char*>(data), std::min<size_t>(size, 255));
  for (const auto& report : orb::HidOutputReports(command, size % 80)) {
    if (report.size() != size % 80 || report[0] != '\0') std::abort();
  }
  return 0;
}
