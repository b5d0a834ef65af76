// What the data-server client reads from the network and from its receive
// buffer: the data connection's lines and archive frames in pieces of any
// size, and the live and archive records. Nothing may read out of bounds,
// throw or hand on more bytes than a frame announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "devices/remote/RemoteRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte cuts the rest into pieces, as TCP may.
  const size_t piece = (data[0] % 64) + 1;
  const std::span<const uint8_t> bytes(data + 1, size - 1);

  orb::TArchiveFrameReader frames(4096);
  size_t delivered = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    frames.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)),
                [&](const orb::TArchiveFrameHeader& header, std::string_view chunk) {
                  if (chunk.size() > header.Length || header.Length > 4096) std::abort();
                  delivered += chunk.size();
                });
  }
  if (delivered > bytes.size()) std::abort();

  orb::TLineReader lines(256);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    lines.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)), [](std::string_view line) {
      if (line.size() > 256) std::abort();
      return true;
    });
  }

  for (size_t at = 0; at < bytes.size();) {
    const std::span<const uint8_t> rest = bytes.subspan(at);
    const orb::TBufferedRecord live = orb::ParseLiveRecord(rest);
    if (live.Status == orb::TRecordStatus::Record) {
      if (live.Offset + live.Length > rest.size() || live.Consumed > rest.size()) std::abort();
      at += live.Consumed;
    } else if (live.Status == orb::TRecordStatus::FormatError) {
      const size_t skip = orb::LiveResyncCount(rest);
      if (skip == 0 || skip > rest.size()) std::abort();
      at += skip;
    } else {
      break;
    }
  }
  for (size_t at = 0; at < bytes.size();) {
    const orb::TBufferedRecord record = orb::ParseArchiveRecord(bytes.subspan(at));
    if (record.Status != orb::TRecordStatus::Record) break;
    if (record.Consumed > bytes.size() - at) std::abort();
    at += record.Consumed;
  }
  return 0;
}
