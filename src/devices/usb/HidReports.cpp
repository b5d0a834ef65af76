/*
 * Turns raw HID input reports into whole counter messages, and commands into output reports. Feed
 * takes one report at a time. A first report gives the length L and starts a join in FJoin, and
 * later reports append after their id until L bytes are there. Complete then splits off the
 * payload, checks the read counter against the one before and classes the payload. Reset must come
 * before a link's first report so that no half-done join or old counter carries over.
 */
#include "devices/usb/HidReports.h"

#include <algorithm>

#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"

namespace orb {

THidInput THidReportJoiner::Feed(std::span<const uint8_t> report) {
  // A nonzero FWanted means a join is under way, so this report continues it instead of starting a
  // new one.
  if (FWanted > 0) {
    // A further part: everything after its report id.
    if (report.empty()) return {};
    const std::span<const uint8_t> part = report.subspan(1);
    // Only what is still missing is taken, so surplus bytes in the last part are dropped; e.g.
    // L=100 with 60 joined and a 64-byte report gives 63 part bytes, of which 40 are taken.
    const size_t take = std::min(part.size(), FWanted - FJoin.size());
    FJoin.insert(FJoin.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(take));
    return FJoin.size() < FWanted ? THidInput{} : Complete();
  }
  if (report.size() < hid_rules::kMinReport) return {.Kind = THidInput::TKind::kBadCount};
  const size_t length = report[1];
  if (length < hid_rules::kPositionBytes) return {.Kind = THidInput::TKind::kBadCount};
  FWanted = length;
  FJoin.clear();
  const std::span<const uint8_t> body = report.subspan(2);
  const size_t take = std::min(body.size(), length);
  FJoin.insert(FJoin.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(take));
  if (FJoin.size() < FWanted) return {};
  THidInput input = Complete();
  // Full is judged only when one report held all L bytes at once, never for a joined report.
  input.Full = report.size() == length + hid_rules::kFullReportExtra;
  return input;
}

THidInput THidReportJoiner::Complete() {
  THidInput input;
  // FWanted is at least kPositionBytes here, since Feed rejects a smaller length.
  const size_t payloadSize = FWanted - hid_rules::kPositionBytes;
  FWanted = 0;
  input.Payload = std::span<const uint8_t>(FJoin).first(payloadSize);
  // Bytes payloadSize+4 to +7 are the read position; only its low 16 bits are compared.
  const uint32_t counter = LoadBE32(FJoin.data() + payloadSize + 4) & 0xFFFF;
  // The first report after Reset only records the counter. Later ones must have moved on by the
  // payload size modulo 0x10000; e.g. old 0xFFF0 with 32 payload bytes expects 0x0010.
  if (FSaveColdfireVariable2 != hid_rules::kNoCounter &&
      ((FSaveColdfireVariable2 + payloadSize) & 0xFFFF) != counter) {
    input.CounterMismatch = true;
    input.OldCounter = FSaveColdfireVariable2;
    input.NewCounter = counter;
  }
  FSaveColdfireVariable2 = counter;
  const bool allZero = std::all_of(input.Payload.begin(), input.Payload.end(), [](uint8_t b) { return b == 0; });
  input.Kind = allZero ? THidInput::TKind::kCleared : THidInput::TKind::kData;
  return input;
}

void THidReportJoiner::Reset() {
  FJoin.clear();
  FWanted = 0;
  FSaveColdfireVariable2 = hid_rules::kNoCounter;
}

std::string THidReportJoiner::CounterText(const THidInput& input) {
  std::string text = "################### unexpected counter! old=";
  AppendIntHex(text, input.OldCounter, 4);
  text += " neu=";
  AppendIntHex(text, input.NewCounter, 4);
  return text;
}

std::vector<std::string> HidOutputReports(std::string_view command, size_t outputLength) {
  std::vector<std::string> reports;
  // Empty when an output report has no room besides its id, or when the size cannot fit the single
  // length byte.
  if (outputLength < 2 || command.size() > 255) return reports;
  std::string stream(1, static_cast<char>(command.size()));
  stream += command;
  const size_t room = outputLength - 1;
  // e.g. a 5-byte command with outputLength 4 makes a 6-byte stream and room 3, so two reports:
  // id, length, c0, c1 and then id, c2, c3, c4.
  for (size_t at = 0; at < stream.size(); at += room) {
    std::string report(1, '\0');
    report += stream.substr(at, room);
    report.resize(outputLength, '\0');
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace orb
