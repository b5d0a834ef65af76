// A counter's CAN data frames (a length byte 0..8 and that many bytes, over
// and over) put together into its byte stream. Nothing may read out of
// bounds; an ESP block handed on is whole and starts with its magic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "devices/can/CanFrames.h"
#include "protocol/QM_ESPBlock.h"

namespace {

class TCheckingSink final : public orb::ICanStreamSink {
 public:
  orb::TQM_PeerType peer = orb::ptUnknown;
  void FamilyDetected(orb::TQM_PeerType detected) override { peer = detected; }
  void StreamBytes(std::span<const uint8_t> bytes) override {
    if (peer != orb::ptESP) return;
    if (bytes.size() < orb::esp_block::kHeaderSize || bytes[0] != 'O' ||
        bytes.size() != orb::esp_block::kHeaderSize + orb::esp_block::kValueSize * bytes[5])
      std::abort();
  }
  void AllInUse() override {}
  void StreamInterrupted() override {}
  void Log(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCheckingSink sink;
  orb::TCanFrameAssembler assembler(sink);
  size_t at = 0;
  while (at < size) {
    const size_t wanted = data[at++] % 9;
    const size_t length = std::min(wanted, size - at);
    assembler.Feed({data + at, length});
    at += length;
  }
  for (const orb::TCanFrame& frame : orb::CommandFrames({reinterpret_cast<const char*>(data), size % 300}, 0x3202FC1)) {
    if (frame.Length > 8) std::abort();
  }
  return 0;
}
