// Request lines as any peer on the network may send them to the data
// server, and the texts their data carries. Nothing may read out of bounds,
// throw, or accept a port or address out of range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/DataServerRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  orb::TDataServerRequest request;
  std::string reply;
  if (!orb::ParseDataServerRequest(line, request, reply)) {
    if (reply.empty()) std::abort();  // a refusal always has its text
    return 0;
  }
  if (request.Command.size() != 7) std::abort();
  const orb::TConnectData connect = orb::SplitConnectData(request.Data);
  if (const auto mode = orb::ClientModeOfData(connect.Mode)) (void)orb::ClientModeName(*mode);
  (void)orb::ParseArchiveStamp(request.Data);
  if (orb::SanitizeAppData(request.Data, 255).size() > 255) std::abort();
  return 0;
}
