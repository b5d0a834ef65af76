// The fixed-width report strings of the counter store for the log files and
// the data server: one string per value kind, one column per channel, all
// numbers in the log number format. Built under the store lock while a report
// is stored, into reused buffers.

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "data/ORC_DataManagement.h"
#include "platform/NumberFormat.h"
#include "protocol/PhaseFixedWidth.h"

namespace orb {
namespace {

// Width of every phase and residual column in the report strings; WritePhaseColumn copies exactly
// this many bytes into its slot, so no column may be written shorter or longer.
constexpr size_t kPhaseWidth = 26;
constexpr size_t kFrequencyWidth = 22;
// AppendModeText writes this text for a NaN value; the virtual strings compare against it and turn
// it into an all-blank column.
constexpr std::string_view kNoValue = "-----";

// Log type bits of the report strings.
enum : int {
  ltPhase = 0,
  ltFrequency = 1,
  ltPhaseDiff = 2,
  ltRawData = 3,
  ltPhasePredecessor = 6,
  ltADEV = 7,
  ltVirtualPhaseRes = 10,
  ltVirtualFreqAbs = 11,
  ltVirtualFreqRel = 12,
  ltVirtualADEV = 13,
  ltPhaseResiduum = 15,
  ltVirtualPhaseDiff = 16,
  ltVirtualPhasePrev = 17,
};

// The column rule for the text appended to `out` from `start`: a text that
// does not start with a blank gets one in front, and the column is cut to
// `width`. Shorter texts are right-aligned, so the columns of a line stay
// aligned. Texts are written straight into `out`: no temporary per column.
void FinishColumn(std::string& out, size_t start, size_t width) {
  // An empty text also gets the blank, so it ends up as a column of only blanks. Example at width
  // 22: "1.5" becomes " 1.5" (4 characters), then 18 blanks go in front, giving 22.
  if (out.size() == start || out[start] != ' ') out.insert(start, 1, ' ');
  // The length includes the blank that may have just been inserted.
  const size_t length = out.size() - start;
  if (length > width) {
    // Cutting keeps the left part and drops the rightmost characters, so an over-long number loses
    // its last digits, not its sign or leading digits.
    out.resize(start + width);
  } else if (length < width) {
    out.insert(start, width - length, ' ');
  }
}

// Used for the raw data columns, whose width is taken from channel 1's text at run time.
void AppendColumn(std::string& out, std::string_view text, size_t width) {
  const size_t start = out.size();
  out.append(text);
  FinishColumn(out, start, width);
}

void AppendPhaseColumn(std::string& out, const Phase& phase, int decimals,
                       const NumberFormat& format) {
  const size_t start = out.size();
  Phase::AppendFixedText(out, phase, decimals, format);
  FinishColumn(out, start, kPhaseWidth);
}

// 22 characters with 11 decimals; FinishColumn then adds the leading blank if missing and makes
// the column exactly 22 wide.
void AppendFrequencyColumn(std::string& out, double frequency, const NumberFormat& format) {
  const size_t start = out.size();
  AppendFloatFixedWidth(out, frequency, 22, 11, format);
  FinishColumn(out, start, kFrequencyWidth);
}

// The columns AppendPhaseColumn and AppendFrequencyColumn append, written at
// `at`: a column always has its width, so a line's columns can be written in
// place with copies of a known size instead of an append each.
//
// A text from `first` to the end of `text` (blanks in front of it) that is
// narrower than the column is the column right-aligned: false for any other.
bool CopyRightAligned(char* at, size_t width, const std::array<char, kFixedTextRoom>& text,
                      const char* first) {
  // The formatted text occupies [first, end) at the end of the blank-filled array, so the last
  // `width` bytes of the array are blanks followed by the text. For example, a 15-character text
  // at width 22 copies 7 blanks plus the text. The array must hold at least `width` characters for
  // this read to stay inside it.
  const char* const end = text.data() + text.size();
  // The test is >= and not >, because a text exactly `width` long leaves no room for the leading
  // blank that FinishColumn would insert. A null `first` also falls back. Either way the caller
  // uses the append path instead.
  if (first == nullptr || end - first >= static_cast<std::ptrdiff_t>(width)) return false;
  std::memcpy(at, end - width, width);
  return true;
}

void WritePhaseColumn(char* at, const Phase& phase, int decimals, const NumberFormat& format) {
  std::array<char, kFixedTextRoom> text;
  // The blanks before `first` become the column's padding, so the array must be filled before
  // formatting.
  text.fill(' ');
  const char* const first = FormatPhaseFixedBefore(text.data() + text.size(), phase, decimals,
                                                   format.DecimalSeparator);
  if (CopyRightAligned(at, kPhaseWidth, text, first)) return;
  // The fallback builds the column through the append path, which always yields exactly
  // kPhaseWidth characters, so copying that many bytes stays inside `column`.
  std::string column;
  AppendPhaseColumn(column, phase, decimals, format);
  std::memcpy(at, column.data(), kPhaseWidth);
}

void WriteFrequencyColumn(char* at, double frequency, const NumberFormat& format) {
  std::array<char, kFixedTextRoom> text;
  text.fill(' ');
  // Uses 11 decimals, the same as AppendFrequencyColumn, so the fast path and the fallback format
  // with the same precision.
  const char* const first =
      FormatFixedBefore(text.data() + text.size(), frequency, 11, format.DecimalSeparator);
  if (CopyRightAligned(at, kFrequencyWidth, text, first)) return;
  std::string column;
  AppendFrequencyColumn(column, frequency, format);
  std::memcpy(at, column.data(), kFrequencyWidth);
}

// Appends `count` columns of `width` characters, each written in place by
// write(at, k), k from 1.
template <class Write>
void AppendFixedColumns(std::string& out, int count, size_t width, Write write) {
  // The string is grown once, and each writer then fills its own slice. Both column writers fill
  // all `width` bytes, so none of the zero bytes that resize adds are left in the string. A count
  // of 0 appends nothing.
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(count) * width);
  char* at = out.data() + start;
  // k is the 1-based channel number; the writers index their arrays with k - 1.
  for (int k = 1; k <= count; ++k, at += width) write(at, k);
}

// Nanoseconds with 5 decimals in 26 characters.
void AppendResidualColumn(std::string& out, double ns, const NumberFormat& format) {
  // The number is formatted with AppendFloatFixedSignificant, then padded or cut to kPhaseWidth by
  // FinishColumn.
  const size_t start = out.size();
  AppendFloatFixedSignificant(out, ns, 5, 18, format);
  FinishColumn(out, start, kPhaseWidth);
}

}  // namespace

// While the local server runs, the strings are built even for log types no log needs, because
// SendServerLines sends the phase, frequency, phase difference and predecessor strings.
bool TORC_DataManagement::NeedsString(int bit) const {
  return FLocalServerRunning || IsLogTypeNeeded(bit);
}

void TORC_DataManagement::GenerateRawDataString(std::string& out) const {
  // The column width is the length of channel 1's text. If that text is empty, no raw data columns
  // are appended at all.
  const std::string first = FRawData.GetT1T2T3(1);
  if (first.empty()) return;
  for (int k = 1; k <= FLetzterKanal; ++k) AppendColumn(out, FRawData.GetT1T2T3(k), first.size());
}

void TORC_DataManagement::GenerateSamplerStrings() {
  // The options snapshot is held in a local, so the `log` reference stays valid for the whole
  // method.
  const auto options = FOptions.Current();
  const NumberFormat& log = options->FormatSettingsLog;
  const int mode = Mode();
  const int n = FLetzterKanal;
  try {
    if (NeedsString(ltPhase) && (IsPhaseMode(mode) || mode == kRawMode)) {
      // Only the phase string is cleared here. The other sampler strings are appended to, so they
      // grow from whatever they already hold.
      FSamplerPhaseValuesString.clear();
      AppendFixedColumns(FSamplerPhaseValuesString, n, kPhaseWidth, [&](char* at, int k) {
        WritePhaseColumn(at, PPhase[k - 1], FPhaseDecimals[k - 1], log);
      });
    }
    // Reset sets every frequency to 0, so while channel 1 has no frequency yet, no frequency
    // string is built for any channel.
    if (NeedsString(ltFrequency) && FFrequency[0] != 0) {
      AppendFixedColumns(FSamplerFrequencyValuesString, n, kFrequencyWidth, [&](char* at, int k) {
        WriteFrequencyColumn(at, FFrequency[k - 1], log);
      });
    }
    // The phase difference, predecessor and residual strings are skipped entirely in frequency
    // modes.
    if (!IsFrequencyMode(mode)) {
      if (NeedsString(ltPhaseDiff)) {
        AppendFixedColumns(FSamplerPhaseDiffValuesString, n, kPhaseWidth, [&](char* at, int k) {
          WritePhaseColumn(at, PPhaseDiff[k - 1], FPhaseDecimals[k - 1], log);
        });
      }
      if (NeedsString(ltPhasePredecessor)) {
        AppendFixedColumns(FSamplerPhasePredecessorValuesString, n, kPhaseWidth,
                           [&](char* at, int k) {
                             WritePhaseColumn(at, PPhasePreDiff[k - 1], FPhaseDecimals[k - 1], log);
                           });
      }
      if (NeedsString(ltPhaseResiduum)) {
        for (int k = 1; k <= n; ++k)
          AppendResidualColumn(FSamplerPhaseResiduumValuesString, FPhaseRes_ns[k - 1], log);
      }
    }
    // The raw data string uses the append path because its width is only known at run time.
    if (NeedsString(ltRawData)) GenerateRawDataString(FSamplerRawDataString);
  } catch (const std::exception& e) {
    LogError(std::string(".GenerateSamplerStrings failed: ") + e.what());
    // Rethrown after logging, so the caller still sees the failure; the virtual strings are then
    // not built.
    throw;
  }

  const int virtualCount = VirtualChannelCount();
  // Without virtual channels, no virtual strings are built, and AddSamplerStrings does not send
  // them either.
  if (virtualCount == 0) return;
  try {
    const struct {
      int bit;
      TTextModeORC mode;
      size_t width;
      std::string* out;
      const char* name;
    } kinds[] = {
        {ltVirtualFreqAbs, tmFreqAbs, kFrequencyWidth, &FSamplerVirtualFreqAbsValuesString,
         "FreqAbs"},
        {ltVirtualFreqRel, tmFreqRel, kFrequencyWidth, &FSamplerVirtualFreqRelValuesString,
         "FreqRel"},
        {ltVirtualPhaseRes, tmPhaseResiduum, kPhaseWidth, &FSamplerVirtualPhaseResValuesString,
         "PhaseRes"},
        {ltVirtualPhaseDiff, tmPhaseDiff, kPhaseWidth, &FSamplerVirtualPhaseDiffValuesString,
         "PhaseDiff"},
        {ltVirtualPhasePrev, tmPhasePredecessor, kPhaseWidth, &FSamplerVirtualPhasePrevValuesString,
         "PhasePrev"},
    };
    // Before the first frequency a virtual frequency would be a sum of
    // zeros, logged as if measured: no string, as for the plain ones.
    const bool noFrequency = FFrequency[0] == 0;
    for (const auto& kind : kinds) {
      // The check uses IsLogTypeNeeded and not NeedsString, because SendServerLines sends only the
      // plain strings, never the virtual ones.
      if (!IsLogTypeNeeded(kind.bit)) continue;
      if (noFrequency && (kind.mode == tmFreqAbs || kind.mode == tmFreqRel)) continue;
      for (int k = 1; k <= virtualCount; ++k) {
        // FColumnText is a reused member buffer, so it is cleared before each channel's text.
        FColumnText.clear();
        AppendModeText(FColumnText, kind.mode, true, k, log);
        // A NaN value appears as "-----". It becomes an empty text here and then a column of only
        // blanks, e.g. 22 blanks in a frequency string.
        if (FColumnText == kNoValue) FColumnText.clear();
        // Short texts are padded in front. A text longer than the width is appended whole; it is
        // not cut, and no blank is added in front as FinishColumn would.
        if (FColumnText.size() < kind.width) kind.out->append(kind.width - FColumnText.size(), ' ');
        kind.out->append(FColumnText);
      }
      LogLazy([&] {
        return std::string(".GenerateSamplerVirtualString") + kind.name + "=" + *kind.out;
      });
    }
  } catch (const std::exception& e) {
    LogError(std::string(".GenerateSamplerStrings virtual sampler strings failed: ") + e.what());
    throw;
  }
}

void TORC_DataManagement::AddSamplerStrings(std::string_view alarmText) {
  // Without a sampler nothing is stored, and the strings built by GenerateSamplerStrings stay as
  // they are.
  if (FSampler == nullptr) return;
  if (!FSyncTime.empty()) LogLazy([&] { return ".AddSamplerStrings FSyncTime=" + FSyncTime; });
  // The session's sync time is set before its strings are added.
  FSampler->SetSessionSyncTime(SessId(), SessIsCopy(), FSyncTime);
  // Sync() is taken once, so the plain and the virtual report start with the same prefix.
  const std::string sync = Sync();
  try {
    TReportStrings& s = FReportStrings;
    // The slots are fixed: 0 holds the sync prefix plus the phase columns, 4 stays empty, 5 holds
    // FODIs_HEX and 9 holds the device time text. The sampler receives the whole array in one
    // call.
    s[0].assign(sync).append(FSamplerPhaseValuesString);
    s[1].assign(FSamplerFrequencyValuesString);
    s[2].assign(FSamplerPhaseDiffValuesString);
    s[3].assign(FSamplerRawDataString);
    s[4].clear();
    s[5].assign(FODIs_HEX);
    s[6].assign(FSamplerPhasePredecessorValuesString);
    s[7].assign(FSamplerADEVValuesString);
    s[8].assign(FSamplerPhaseResiduumValuesString);
    s[9].assign(FORCtimeString);
    FSampler->AddStrings(SessId(), SessIsCopy(), s);
    // The warning is added only after the strings, and only for a non-empty alarm text.
    if (!alarmText.empty()) FSampler->AddWarning(SessId(), SessIsCopy(), alarmText);
  } catch (const std::exception&) {
    LogError(".AddSamplerStrings failed");
    throw;
  }
  if (VirtualChannelCount() == 0) return;
  try {
    TReportStrings& v = FVirtualReportStrings;
    v[0].assign(sync).append(FSamplerVirtualPhaseResValuesString);
    v[1].assign(FSamplerVirtualFreqAbsValuesString);
    v[2].assign(FSamplerVirtualFreqRelValuesString);
    v[3].assign(FSamplerVirtualADEVValuesString);
    v[4].assign(FSamplerVirtualPhaseDiffValuesString);
    v[5].assign(FSamplerVirtualPhasePrevValuesString);
    // Slots 6 to 8 have no virtual kind and are sent empty.
    for (size_t i = 6; i <= 8; ++i) v[i].clear();
    v[9].assign(FORCtimeString);
    FSampler->AddStringsVirtual(SessId(), SessIsCopy(), v);
  } catch (const std::exception&) {
    LogError(".AddSamplerStrings virtual failed");
    throw;
  }
}

void TORC_DataManagement::AddSamplerStringsRawData() {
  // Unlike AddSamplerStrings, the strings here are built straight from FRawData into the report
  // slots. Only IsLogTypeNeeded decides which are built, not the local server.
  if (FSampler == nullptr) return;
  LogLazy([&] { return ".AddSamplerStringsRawData FSyncTime=" + FSyncTime; });
  FSampler->SetSessionSyncTime(SessId(), SessIsCopy(), FSyncTime);
  const auto options = FOptions.Current();
  const NumberFormat& log = options->FormatSettingsLog;
  const int n = FLetzterKanal;
  try {
    TReportStrings& s = FReportStrings;
    // Every slot is cleared first, so kinds not needed, and slot 4, are sent empty.
    for (std::string& text : s) text.clear();
    s[0] = Sync();
    if (IsLogTypeNeeded(ltPhase)) {
      for (int k = 1; k <= n; ++k)
        AppendPhaseColumn(s[0], FRawData.GetPhaseRaw(k), FPhaseDecimals[k - 1], log);
      LogLazy([&] { return ".GenerateSamplerStringRawPhase=" + s[0]; });
    }
    if (IsLogTypeNeeded(ltFrequency)) {
      for (int k = 1; k <= n; ++k) AppendFrequencyColumn(s[1], FRawData.GetFreqRaw(k), log);
      LogLazy([&] { return ".GenerateSamplerStringRawFrequency=" + s[1]; });
    }
    if (IsLogTypeNeeded(ltPhaseDiff)) {
      for (int k = 1; k <= n; ++k)
        AppendPhaseColumn(s[2], FRawData.GetPhaseDiff(k), FPhaseDecimals[k - 1], log);
      LogLazy([&] { return ".GenerateSamplerStringRawPhaseDiff=" + s[2]; });
    }
    if (IsLogTypeNeeded(ltRawData)) GenerateRawDataString(s[3]);
    s[5].assign(FODIs_HEX);
    if (IsLogTypeNeeded(ltPhasePredecessor)) {
      for (int k = 1; k <= n; ++k)
        AppendPhaseColumn(s[6], FRawData.GetPhasePreDiff(k), FPhaseDecimals[k - 1], log);
      LogLazy([&] { return ".GenerateSamplerStringRawPhasePre=" + s[6]; });
    }
    if (IsLogTypeNeeded(ltPhaseResiduum)) {
      for (int k = 1; k <= n; ++k) {
        const double nominal = FNom_Frequ[k - 1];
        // A channel without a nominal frequency gets a blank residual column instead of a division
        // by zero.
        if (nominal == 0) {
          s[8].append(kPhaseWidth, ' ');
        } else {
          AppendResidualColumn(s[8], FRawData.GetPhaseResRaw(k).ToDouble() / nominal * 1e12 / 1000,
                               log);
        }
      }
      LogLazy([&] { return ".GenerateSamplerStringRawPhaseRes=" + s[8]; });
    }
    s[9].assign(FORCtimeString);
    FSampler->AddStringsSpecial(SessId(), SessIsCopy(), s);
  } catch (const std::exception&) {
    LogError(".AddSamplerStringsRawData failed");
    throw;
  }
}

void TORC_DataManagement::SendServerLines() {
  // Only the plain sampler strings go to the server; a kind whose string is empty, such as
  // frequency before the first value, sends no line.
  if (FServer == nullptr) return;
  // Each line is the sync text, then FODIs_HEX, then the columns. The type number sent with a line
  // is not its report slot: the predecessor string is slot 6 but type 5.
  const std::string prefix = Sync() + FODIs_HEX;
  const struct {
    const std::string& text;
    int type;
  } lines[] = {{FSamplerPhaseValuesString, 0},
               {FSamplerFrequencyValuesString, 1},
               {FSamplerPhaseDiffValuesString, 2},
               {FSamplerPhasePredecessorValuesString, 5}};
  for (const auto& line : lines) {
    if (line.text.empty()) continue;
    // ASCII only, so the 8-bit text is the same bytes.
    FServerLine.assign(prefix).append(line.text);
    FServer->AddServerLine(FMultiId, line.type, FServerLine);
  }
}

}  // namespace orb
