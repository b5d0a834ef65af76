// The data link of a network counter as a hostile peer could send it: CDC
// headers with any sizes and offsets, ESP blocks with any counts, cut into
// arrivals of any length, with the command-path flags set in between. The
// decoder must stay inside the bytes it was given and never keep more than
// one block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/network/NetworkStreamDecoder.h"
#include "devices/network/StreamFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  orb::test::TRecordingSink sink;
  sink.awaited = static_cast<orb::TCmdResponseType>(data[0] % (orb::crt_ReadNVS + 1));
  sink.lastCommand.assign(1, static_cast<char>(data[1]));
  sink.firmware = data[1];
  orb::TNetworkStreamDecoder decoder(sink);
  decoder.SetReadConnectedUsers((data[0] & 0x10) != 0);
  decoder.SetHardFeatureRequested((data[0] & 0x20) != 0);
  decoder.SetIgnoreUntilInterrupted((data[0] & 0x40) != 0);
  std::span<const uint8_t> rest(data + 2, size - 2);
  size_t piece = 1 + data[1] % 61;
  while (!rest.empty()) {
    const size_t take = std::min(piece, rest.size());
    decoder.Feed(rest.first(take));
    rest = rest.subspan(take);
    if (decoder.KeptBytes() > orb::kCDCHeaderSize + orb::kMaxCDCBlockSize) std::abort();
    if ((data[0] & 0x80) != 0 && rest.size() % 97 == 0) decoder.NoteReconnect(rest.size() % 2 == 0);
    piece = piece * 7 % 4096 + 1;
  }
  return 0;
}
