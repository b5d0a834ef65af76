// The configuration answers of a counter: the ColdFire flash block, the
// connected-user block in both byte orders, ESP store values and a connection
// string rebuilt with new parts. Nothing may read out of bounds or throw; a
// block that decodes must encode back to a block of its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/ConfigForm.h"
#include "config/FlashVariables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orb::TQM_FlashVariables vars;
  vars.Clear(size == orb::kColdFireBlockSizeWithPassword);
  if (orb::DecodeColdFireBlock(bytes, vars)) {
    if (orb::EncodeColdFireBlock(vars).size() != size) std::abort();
  }
  (void)orb::DecodeUserBlock(bytes, true);
  (void)orb::DecodeUserBlock(bytes, false);
  (void)orb::ESPStringValue(bytes);
  orb::TReopenParts parts;
  parts.NewHost = "orc-2";
  parts.NewBaud = "9600";
  parts.NewUSB = "nick";
  for (const int type : {orb::ctUSB, orb::ctSerial, orb::ctNetwork}) {
    (void)orb::RebuildOpenString(bytes, type, parts);
  }
  return 0;
}
