// The two readings of a text report line must agree: the counter store
// reading the line's fixed-width fields itself, and the store taking the
// record the source's decoder read from the same line. Two stores get the
// same lines, one each way; any difference in what they accept, store, log
// or report as an error is a finding.
//
// The first byte picks the decimal separator of the decoder and whether the
// rest is the line as it is or its parts (split at newlines) laid out as the
// store's 26-character fields after the 4 header characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/NullDataSampler.h"
#include "data/ORC_DataManagement.h"
#include "protocol/QM_Report.h"

namespace {

// Every string the store hands on, in order.
struct TRecordingSampler : orb::TNullDataSampler {
  void AddStrings(int, bool, const orb::TReportStrings& strings) override { Take(strings); }
  void AddStringsVirtual(int, bool, const orb::TReportStrings& strings) override { Take(strings); }
  void Take(const orb::TReportStrings& strings) {
    for (const std::string& text : strings) Seen.append(text).append("|");
  }
  std::string Seen;
};

struct TReading {
  TReading() : Store(-1, 0, false, Options) {
    Store.SetSampler(&Sampler);
    Store.SetAddLogStrings(true);
    Store.SetSamplerLogTypes(0x3FFFF);
    Store.SetOnError([this](int code, int, const std::string& text) {
      Errors.append(std::to_string(code)).append(text).append("|");
    });
  }
  orb::TLogOptionsSnapshot Options;
  TRecordingSampler Sampler;
  orb::TORC_DataManagement Store;
  std::string Errors;
};

// The parts of `text` right-aligned in the store's fields.
std::string LaidOut(std::string_view text) {
  std::string line(text.substr(0, 4));
  text.remove_prefix(std::min<size_t>(4, text.size()));
  while (true) {
    const size_t end = text.find('\n');
    const std::string_view part = text.substr(0, std::min<size_t>(end, 26));
    line += ';';
    line.append(26 - part.size(), ' ').append(part);
    if (end == std::string_view::npos) return line;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* asText = new TReading;
  static auto* asDecoded = new TReading;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string line = data[0] & 2 ? LaidOut(input) : std::string(input);

  orb::TSourceCodecState state;
  state.FFormatSettings = orb::NumberFormat::WithDecimalSeparator(data[0] & 1 ? ',' : '.');
  orb::TQM_ReportStruct record;
  if (orb::DecodeTextReport(state, line, record) != orb::QM_No_Err ||
      record.GetReportType() != orb::rt_Phase) {
    return 0;  // the store never sees a line its source rejected
  }
  for (TReading* reading : {asText, asDecoded}) {
    reading->Sampler.Seen.clear();
    reading->Errors.clear();
  }
  const bool storedAsText = asText->Store.ExtractData(line, 1000);
  const bool storedDecoded = asDecoded->Store.ExtractData(line, 1000, &record);
  if (storedAsText != storedDecoded || asText->Sampler.Seen != asDecoded->Sampler.Seen ||
      asText->Errors != asDecoded->Errors ||
      asText->Store.ChannelCount() != asDecoded->Store.ChannelCount()) {
    __builtin_trap();
  }
  for (int k = 1; k <= orb::kMaxDataChannels; ++k) {
    if (asText->Store.GetPhaseDecimals(k) != asDecoded->Store.GetPhaseDecimals(k) ||
        asText->Store.GetTextModeString(orb::tmPhase, k) !=
            asDecoded->Store.GetTextModeString(orb::tmPhase, k)) {
      __builtin_trap();
    }
  }
  return 0;
}
