/*
 * Keeps one session's time-interval (LTV) readings and their short and long averages in
 * per-channel ring buffers, and formats them for the text views, graphs, log files and the data
 * server. AddLTV parses a report line, subtracts the fixed per-channel calibration, updates a
 * smoothed calculated calibration against channel 1, and writes every channel at the current write
 * position of the hsNone scale. It then hands log strings to the sampler and server and advances
 * that position; AddShort and AddLong do the same for averages on their own scales. Readers take
 * FLockObj and read a channel directly, or a virtual channel that sums channels weighted by
 * factors. The fixed calibration has its own lock, and the code here releases it before taking the
 * store lock.
 */
#include "data/LTV_DataManagement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "debuglog/LogUnit.h"
#include "platform/ConvertError.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"

namespace orb {
namespace {

// A report line starts with this header, which AddLTV skips, so a line of five characters or fewer
// holds no fields.
constexpr size_t kHeaderLength = 5;  // 4 hexadecimal digits and a separator
constexpr size_t kFieldLength = 14;  // 13 characters of value and a separator
constexpr size_t kValueLength = 13;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Any value at or below the sentinel counts as invalid, not only the sentinel itself; AddLTV
// stores every such value as exactly kInvalidLTVValue.
bool IsInvalid(double value) { return value <= TLTV_DataManagement::kInvalidLTVValue; }

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A number in the log format, either decimal separator accepted; only finite
// values count as numbers.
bool ReadLogNumber(std::string_view text, double& value, const NumberFormat& format) {
  std::string t(Trim(text));
  NormalizeDecimalSeparatorInPlace(t, format.DecimalSeparator);
  double v;
  if (!TryTextToFloat(t, v, format) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string_view BoolText(bool value) { return value ? "True" : "False"; }

// LTV and LTV difference both read the hsNone write position, because AddLTV writes both from the
// same ring slot.
THorizontalScale ScaleOf(TTextModeLTV mode) {
  switch (mode) {
    case tmLTVShortAvg:
      return hsShort;
    case tmLTVLongAvg:
      return hsLong;
    default:
      return hsNone;
  }
}

}  // namespace

TLTV_DataManagement::TLTV_DataManagement(int aLogID, int aSessId, bool aSessIsCopy,
                                         const TLogOptionsSnapshot& options)
    : TDataManagement(aLogID, aSessId, aSessIsCopy, "TLTV_DataManagement"), FOptions(options) {
  Log(".Create");
  // Starts with zeroed rings and NaN averages, so the text modes show "---" until data arrives.
  Reset();
}

TLTV_DataManagement::~TLTV_DataManagement() { Log(".Destroy"); }

void TLTV_DataManagement::Reset() {
  Log(".Reset");
  {
    TLock lock(FLockObj);
    // A zero in FCalibrate means "no calculated calibration yet": AddLTV then seeds it with the
    // next difference instead of smoothing.
    FLTV.fill(0);
    for (TRingValues& ring : FLTVValues) ring.fill(0);
    FCalibrate.fill(0);
    // NaN is what GetTextModeString turns into "---" for the average modes.
    FAvgShortLast.fill(kNaN);
    FAvgLongLast.fill(kNaN);
    for (std::string& text : FAverageShortValueString) text.clear();
    for (std::string& text : FAverageLongValueString) text.clear();
  }
  // Called after the store lock is released, so the base reset runs outside FLockObj.
  TDataManagement::Reset();
}

void TLTV_DataManagement::SetSampler(IDataSampler* sampler) {
  TLock lock(FLockObj);
  FSampler = sampler;
}

void TLTV_DataManagement::SetServerOutput(IDataServerOutput* server) {
  TLock lock(FLockObj);
  FServer = server;
}

bool TLTV_DataManagement::AddLTV(std::string_view BufCopy) {
  const auto options = FOptions.Current();
  const NumberFormat& format = options->FormatSettingsLog;
  std::string_view s = BufCopy.size() > kHeaderLength ? BufCopy.substr(kHeaderLength) : "";
  if (s.size() > kMaxLineData) {
    AddError(31, "LTV data too long! Truncated to " + IntToText(kMaxLineData) + " Bytes!");
    s = s.substr(0, kMaxLineData);
  }
  // Counts only whole 14-character fields, so a last value without its trailing separator is
  // dropped. For example, 5 + 3 * 14 = 47 characters give 3 fields, while 46 characters leave 41
  // and give 2.
  const int n = static_cast<int>(s.size() / kFieldLength);

  // Every field is read before anything is stored, so a bad field leaves the
  // store as it was.
  std::array<double, kMaxDataChannels> values{};
  for (int k = 0; k < n; ++k) {
    // Takes the 13 value characters of field k and leaves out its separator; ReadLogNumber trims
    // the spaces of the fixed-width column.
    const std::string_view field = s.substr(k * kFieldLength, kValueLength);
    if (!ReadLogNumber(field, values[k], format)) {
      AddError(31, NotAFloatMessage(Trim(field)));
      return false;
    }
  }

  // Read before FLockObj is taken, because GetCalibrationValues locks FLockCalib and the two locks
  // are not nested here.
  const TCalibrationData c = GetCalibrationValues();
  TLock lock(FLockObj);
  // Clearing slot 0 makes GenerateAverageString return empty until the next AddShort or AddLong
  // fills the average texts again.
  FAverageShortValueString[0].clear();
  FAverageLongValueString[0].clear();
  // The count of this report; the sampler string builders write exactly this many columns.
  FLetzterKanal = n;
  const int x = GetWriteX(hsNone);
  // Channel 1 first: the others' calculated calibration refers to its value
  // of this report.
  for (int k = 1; k <= n; ++k) {
    double v = values[k - 1];
    if (IsInvalid(v)) {
      v = kInvalidLTVValue;
    } else {
      // Compares the raw reading with channel 1's value just stored at x. Channel 1 carries no
      // fixed calibration, so that value is raw too. The update is skipped when channel 1 is
      // invalid in this report.
      if (k > 1 && !IsInvalid(FLTVValues[0][x])) {
        const double d = GetCalibrationDiff(k, v);
        double& calibrate = FCalibrate[k - 1];
        // An exponential mean with weight 1/30. For example, seeded at d = 3, a next d = 6 gives 3
        // - (3 - 6) / 30 = 3.1.
        calibrate = calibrate == 0 ? d : calibrate - (calibrate - d) / 30;
      }
      // The fixed calibration is applied after the difference is taken, so the calculated
      // calibration always tracks the uncorrected offset.
      v -= c[k - 1];
    }
    FLTV[k - 1] = v;
    FLTVValues[k - 1][x] = v;
  }

  const int oldCount = ChannelCount();
  if (n != oldCount) {
    LogDebugLazy(LogId(), [&] { return DbgTag() + ": LTVCount=" + IntToText(n); });
    // The sampler is told only when the count actually changed from an earlier non-zero count; the
    // first report that sets the channels sends no notice.
    if (SetChannelCount(n) && oldCount > 0 && FSampler != nullptr) {
      FSampler->UpdateSession(SessId(), SessIsCopy(), suLTVChannelsChanged, "");
    }
  }

  if (FAddLogStrings) {
    TReportStrings strings;
    // The builders and GetVirtual lock FLockObj again while this function already holds it.
    strings[0] = GenerateSamplerStringLTV();
    strings[1] = GenerateSamplerStringLTVDiff();
    // Slot 9 carries the device time of the report, set earlier through SetORCtimeString.
    strings[9] = FORCtimeString;
    if (FSampler != nullptr) {
      FSampler->AddStrings(SessId(), SessIsCopy(), strings);
      if (VirtualChannelCount() > 0) {
        TReportStrings virtualStrings;
        // Reads slot x before AdvanceX below, so the virtual values are those of this report.
        virtualStrings[0] = GenerateSamplerVirtualStringLTV();
        virtualStrings[9] = FORCtimeString;
        FSampler->AddStringsVirtual(SessId(), SessIsCopy(), virtualStrings);
      }
    }
    if (FServer != nullptr) {
      // Line types 3 and 4 are the LTVLOG and LTVDIFFLOG server lines; empty strings are not sent.
      if (!strings[0].empty()) FServer->AddServerLine(FMultiId, 3, strings[0]);
      if (!strings[1].empty()) FServer->AddServerLine(FMultiId, 4, strings[1]);
    }
  } else {
    Log(": FAddLogStrings=False");
  }
  // Advanced last, so everything above reads and writes the slot of this report; LatestX
  // afterwards steps one back to reach it.
  AdvanceX(hsNone);
  return true;
}

double TLTV_DataManagement::GetCalibrationDiff(int channel, double value) const {
  if (channel == 1 || IsInvalid(value)) return 0;
  // The reference is channel 1's value at the current write slot, so AddLTV must store channel 1
  // before calling this for the other channels.
  return value - FLTVValues[0][GetWriteX(hsNone)];
}

bool TLTV_DataManagement::AddCalibration(std::string_view BufCopy) {
  const auto options = FOptions.Current();
  TLock lock(FLockObj);
  const TCalibrationData old = FDeviceCalibration;
  // Element 0 is channel 1, the reference, and is always zero. The first field after the first ';'
  // is skipped, and field n (n >= 2) goes to element n - 1.
  FDeviceCalibration[0] = 0;
  size_t start = BufCopy.find(';');
  // For example, "X;a;1.5;2" skips "a", stores 1.5 in element 1 and 2 in element 2, then stops
  // because no further ';' follows. Elements past the last field keep their earlier values.
  for (int item = 1; start != std::string_view::npos && item <= kMaxDataChannels; ++item) {
    const size_t end = BufCopy.find(';', start + 1);
    const std::string_view text = BufCopy.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    if (end == std::string_view::npos && text.empty()) break;  // trailing separator
    if (item >= 2) {
      double value = 0;
      // A field that does not parse leaves value at 0, so that channel's device calibration
      // becomes 0.
      ReadLogNumber(text, value, options->FormatSettingsLog);
      FDeviceCalibration[item - 1] = value;
    }
    start = end;
  }
  const bool changed = old != FDeviceCalibration;
  // Set on every call, also when nothing changed, so DeviceCalibrationSet reports that at least
  // one calibration line arrived.
  FDeviceCalibrationSet = true;
  LogDebugLazy(LogId(), [&] {
    return DbgTag() + ".AddCalibration " + CalibrationText(FDeviceCalibration) +
           ", changed=" + std::string(BoolText(changed));
  });
  return changed;
}

bool TLTV_DataManagement::SetCalibrationData(const TCalibrationData& data) {
  bool changed;
  TCalibrationData now;
  {
    std::lock_guard calib(FLockCalib);
    const TCalibrationData old = FCalibrateFixed;
    FCalibrateFixed = data;
    // Forcing channel 1 to zero keeps the reference uncorrected, which GetCalibrationDiff and the
    // difference modes rely on.
    FCalibrateFixed[0] = 0;  // channel 1 is the reference
    changed = old != FCalibrateFixed;
    now = FCalibrateFixed;
  }
  LogDebugLazy(LogId(), [&] {
    return DbgTag() + ".SetCalibrationData " + CalibrationText(now) +
           ", changed=" + std::string(BoolText(changed));
  });
  // After the calibration lock is released: the store lock is never taken
  // under it.
  if (changed) Reset();
  return changed;
}

TCalibrationData TLTV_DataManagement::GetCalibrationValues() const {
  std::lock_guard calib(FLockCalib);
  return FCalibrateFixed;
}

TCalibrationData TLTV_DataManagement::GetDeviceCalibration() const {
  TLock lock(FLockObj);
  return FDeviceCalibration;
}

bool TLTV_DataManagement::DeviceCalibrationSet() const {
  TLock lock(FLockObj);
  return FDeviceCalibrationSet;
}

double TLTV_DataManagement::GetCalibrateCalculated(int channel) const {
  // Out-of-range channels read as 0, the same value as "not yet calculated".
  if (channel < 1 || channel > kMaxDataChannels) return 0;
  TLock lock(FLockObj);
  return FCalibrate[channel - 1];
}

std::string TLTV_DataManagement::CalibrationText(const TCalibrationData& data) const {
  std::string text;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) text += ';';
    AppendFloatText(text, data[i]);
  }
  return text;
}

void TLTV_DataManagement::DeviceOpened() {
  Log(".DeviceOpened");
  Reset();
}

void TLTV_DataManagement::BufferCleared(uint16_t header) {
  Log(".BufferCleared header=" + IntToHex(header, 4));
  Reset();
  // Every cleared buffer resets the store; only the buffer overflow header additionally posts a
  // "lines lost" comment to the sampler.
  if (header != kHeaderBufferOverflow) return;
  TLock lock(FLockObj);
  NotifyLinesLost(FSampler, SessId(), SessIsCopy());
}

void TLTV_DataManagement::AddShort(std::span<const double> values, int count) {
  AddAverage(values, count, hsShort);
}

void TLTV_DataManagement::AddLong(std::span<const double> values, int count) {
  AddAverage(values, count, hsLong);
}

void TLTV_DataManagement::AddAverage(std::span<const double> values, int count,
                                     THorizontalScale scale) {
  const bool isShort = scale == hsShort;
  Log((isShort ? ".AddShort count=" : ".AddLong count=") + IntToText(count));
  if (count < 1) return;
  const auto options = FOptions.Current();
  TLock lock(FLockObj);
  TChannelRings& rings = isShort ? FAvgShort : FAvgLong;
  auto& last = isShort ? FAvgShortLast : FAvgLongLast;
  TAverageTexts& texts = isShort ? FAverageShortValueString : FAverageLongValueString;
  const int x = GetWriteX(scale);
  // Channels beyond kMaxDataChannels in the input are ignored.
  const size_t channels = std::min(values.size(), size_t{kMaxDataChannels});
  for (size_t i = 0; i < channels; ++i) {
    // values carries sums over count reports, so dividing gives the mean. For example, a sum of 30
    // over 3 gives 10. A count below 1 returned above, which also avoids a division by zero.
    const double a = values[i] / count;
    rings[i][x] = a;
    last[i] = a;
    // Kept as 26-character text with 3 decimals in the log format; GenerateAverageString pads and
    // joins these texts.
    texts[i] = FloatToFixedWidth(a, 26, 3, options->FormatSettingsLog);
    if (isShort) {
      LogDebugLazy(LogId(), [&] {
        return DbgTag() + ".AddShort[" + IntToText(static_cast<int64_t>(i) + 1) + "]=" + texts[i];
      });
    }
  }
  AdvanceX(scale);
}

bool TLTV_DataManagement::AddLogStrings() const {
  TLock lock(FLockObj);
  return FAddLogStrings;
}

void TLTV_DataManagement::SetAddLogStrings(bool value) {
  {
    TLock lock(FLockObj);
    // Returns without logging when the value is unchanged; the log line is written after the lock
    // is released.
    if (FAddLogStrings == value) return;
    FAddLogStrings = value;
  }
  Log(std::string(".SetAddLogStrings ").append(BoolText(value)));
}

int TLTV_DataManagement::MultiId() const {
  TLock lock(FLockObj);
  return FMultiId;
}

void TLTV_DataManagement::SetMultiId(int value) {
  TLock lock(FLockObj);
  FMultiId = value;
}

void TLTV_DataManagement::SetORCtimeString(const std::string& value) {
  TLock lock(FLockObj);
  FORCtimeString = value;
}

double TLTV_DataManagement::Value(TTextModeLTV mode, int channel, int index) const {
  const size_t k = static_cast<size_t>(channel - 1);
  switch (mode) {
    case tmLTV: {
      const double v = FLTVValues[k][index];
      // Invalid readings become NaN, which GetVirtual propagates to the whole virtual value.
      return IsInvalid(v) ? kNaN : v;
    }
    case tmLTVDiff: {
      const double v = FLTVValues[k][index];
      const double reference = FLTVValues[0][index];
      // The difference is NaN when either this channel or channel 1 is invalid at that index.
      return IsInvalid(v) || IsInvalid(reference) ? kNaN : v - reference;
    }
    case tmLTVShortAvg:
      return FAvgShort[k][index];
    case tmLTVLongAvg:
      return FAvgLong[k][index];
  }
  return kNaN;
}

// Sums factor times value over the channels with a non-zero factor. For example, factors 1 and -1
// on channels 1 and 2 give channel 1 minus channel 2. A single NaN in a used channel makes the
// result NaN.
double TLTV_DataManagement::GetVirtual(TTextModeLTV aMode, int channel, int index) const {
  const TChannelFactors factors = VirtualFactors(channel);
  // Masking wraps any index into the ring, so callers may pass unwrapped positions.
  index &= kRingMask;
  TLock lock(FLockObj);
  double sum = 0;
  for (int i = 1; i <= kMaxDataChannels; ++i) {
    const double factor = factors[i - 1];
    if (factor == 0) continue;
    const double value = Value(aMode, i, index);
    if (std::isnan(value)) return kNaN;
    sum += factor * value;
  }
  return sum;
}

TDoubleArray TLTV_DataManagement::Series(const TChannelRings& rings, TTextModeLTV mode,
                                         bool virtualChannel, int channel, int count,
                                         int startX) const {
  if (channel < 1 || channel > kMaxDataChannels || count <= 0) return {};
  // At most one full ring is returned. Index i is the slot GetNextX gives for i steps from startX.
  count = std::min(count, kRingSize);
  TDoubleArray result(static_cast<size_t>(count));
  TLock lock(FLockObj);
  for (int i = 0; i < count; ++i) {
    const int x = GetNextX(startX, i);
    if (virtualChannel) {
      result[i] = GetVirtual(mode, channel, x);
    } else if (mode == tmLTVDiff) {
      result[i] = rings[channel - 1][x] - rings[0][x];
    } else {
      result[i] = rings[channel - 1][x];
    }
  }
  return result;
}

TDoubleArray TLTV_DataManagement::GetLTVDiff(bool virtualChannel, int channel, int count,
                                             int startX) const {
  return Series(FLTVValues, tmLTVDiff, virtualChannel, channel, count, startX);
}

TDoubleArray TLTV_DataManagement::GetAvgShort(bool virtualChannel, int channel, int count,
                                              int startX) const {
  return Series(FAvgShort, tmLTVShortAvg, virtualChannel, channel, count, startX);
}

TDoubleArray TLTV_DataManagement::GetAvgLong(bool virtualChannel, int channel, int count,
                                             int startX) const {
  return Series(FAvgLong, tmLTVLongAvg, virtualChannel, channel, count, startX);
}

int TLTV_DataManagement::LatestX(TTextModeLTV mode) const {
  // GetWriteX points at the slot to be written next; one back, wrapped by the mask, is the last
  // written.
  return (GetWriteX(ScaleOf(mode)) - 1) & kRingMask;
}

TDoubleArray TLTV_DataManagement::Latest(TTextModeLTV mode, bool virtualChannel) const {
  TLock lock(FLockObj);
  const int x = LatestX(mode);
  // One entry per real channel, in channel order from 1.
  TDoubleArray result(static_cast<size_t>(ChannelCount()));
  for (size_t k = 1; k <= result.size(); ++k) {
    const int channel = static_cast<int>(k);
    if (virtualChannel) {
      result[k - 1] = GetVirtual(mode, channel, x);
    } else if (mode == tmLTVDiff) {
      result[k - 1] = FLTVValues[k - 1][x] - FLTVValues[0][x];
    } else {
      result[k - 1] = Value(mode, channel, x);
    }
  }
  return result;
}

TDoubleArray TLTV_DataManagement::GetLastLTVDiff(bool virtualChannel) const {
  return Latest(tmLTVDiff, virtualChannel);
}

TDoubleArray TLTV_DataManagement::GetLastAvgShort(bool virtualChannel) const {
  return Latest(tmLTVShortAvg, virtualChannel);
}

TDoubleArray TLTV_DataManagement::GetLastAvgLong(bool virtualChannel) const {
  return Latest(tmLTVLongAvg, virtualChannel);
}

bool TLTV_DataManagement::IsTextModeEnabled(TTextModeLTV aMode) const {
  const int count = ChannelCount();
  switch (aMode) {
    case tmLTV:
      return count >= 1;
    case tmLTVDiff:
    case tmLTVShortAvg:
    case tmLTVLongAvg:
      // Difference and average modes compare channels with channel 1, so they need at least two
      // channels.
      return count >= 2;
  }
  return false;
}

std::string_view TLTV_DataManagement::GetTextModeCaption(TTextModeLTV aMode) {
  switch (aMode) {
    case tmLTV:
      return "Time Interval [ns]";
    case tmLTVDiff:
      return "Interval Difference [ns]";
    case tmLTVShortAvg:
      return "Interval Diff. Short Average [ns]";
    case tmLTVLongAvg:
      return "Interval Diff. Long Average [ns]";
  }
  return "";
}

std::string TLTV_DataManagement::GetTextModeString(TTextModeLTV aMode, int channel) const {
  const auto options = FOptions.Current();
  const NumberFormat& format = options->FormatSettingsWin;
  TLock lock(FLockObj);
  if (channel < 1 || channel > ChannelCount()) return {};
  const size_t k = static_cast<size_t>(channel - 1);
  switch (aMode) {
    case tmLTV:
      // Reads FLTV, the copy of the last report, rather than the rings; widths are 15 for interval
      // values and 18 for averages, all with 2 decimals in the window format.
      return IsInvalid(FLTV[k]) ? "---" : FloatToFixedWidth(FLTV[k], 15, 2, format);
    case tmLTVDiff:
      return IsInvalid(FLTV[k]) ? "---" : FloatToFixedWidth(FLTV[k] - FLTV[0], 15, 2, format);
    case tmLTVShortAvg:
      return std::isnan(FAvgShortLast[k]) ? "---"
                                          : FloatToFixedWidth(FAvgShortLast[k], 18, 2, format);
    case tmLTVLongAvg:
      return std::isnan(FAvgLongLast[k]) ? "---"
                                         : FloatToFixedWidth(FAvgLongLast[k], 18, 2, format);
  }
  return {};
}

std::string TLTV_DataManagement::GetTextModeVirtualString(TTextModeLTV aMode, int channel) const {
  if (channel < 1 || channel > VirtualChannelCount()) return {};
  const double v = GetVirtual(aMode, channel, LatestX(aMode));
  // A virtual channel that touches an invalid or missing value shows "---"; the width follows the
  // same 15/18 rule as the real channels.
  if (std::isnan(v)) return "---";
  const int width = aMode == tmLTV || aMode == tmLTVDiff ? 15 : 18;
  const auto options = FOptions.Current();
  return FloatToFixedWidth(v, width, 2, options->FormatSettingsWin);
}

std::string TLTV_DataManagement::GenerateSamplerStringLTV() const {
  const auto options = FOptions.Current();
  TLock lock(FLockObj);
  std::string result;
  for (int k = 0; k < FLetzterKanal; ++k) {
    result += FloatToFixedWidth(FLTV[k], 15, 2, options->FormatSettingsLog);
  }
  LogDebugLazy(LogId(), [&] { return DbgTag() + ".GenerateSamplerStringLTV=" + result; });
  return result;
}

std::string TLTV_DataManagement::GenerateSamplerStringLTVDiff() const {
  const auto options = FOptions.Current();
  TLock lock(FLockObj);
  std::string result;
  for (int k = 0; k < FLetzterKanal; ++k) {
    // Invalid readings keep the sentinel value in the log column instead of a difference; channel
    // 1's column is always 0 when valid.
    const double v = IsInvalid(FLTV[k]) ? FLTV[k] : FLTV[k] - FLTV[0];
    result += FloatToFixedWidth(v, 15, 2, options->FormatSettingsLog);
  }
  return result;
}

std::string TLTV_DataManagement::GenerateSamplerVirtualStringLTV() const {
  const auto options = FOptions.Current();
  TLock lock(FLockObj);
  const int x = GetWriteX(hsNone);
  std::string result;
  for (int k = 1; k <= VirtualChannelCount(); ++k) {
    const double v = GetVirtual(tmLTV, k, x);
    // A NaN virtual value writes 15 blanks, so later columns of the line keep their positions.
    result += std::isnan(v) ? std::string(15, ' ')
                            : FloatToFixedWidth(v, 15, 2, options->FormatSettingsLog);
  }
  LogDebugLazy(LogId(), [&] { return DbgTag() + ".GenerateSamplerVirtualStringLTV=" + result; });
  return result;
}

std::string TLTV_DataManagement::GenerateAverageString(const TAverageTexts& texts) const {
  const auto options = FOptions.Current();
  TLock lock(FLockObj);
  // Empty until an average has arrived since the last LTV report, because AddLTV clears slot 0.
  if (texts[0].empty() || FLetzterKanal < 1) return {};
  // Slot 0's width sets the column width; shorter texts, including empty ones for channels without
  // an average, are left-padded with spaces to it.
  const size_t width = texts[0].size();
  std::string result;
  for (int k = 0; k < FLetzterKanal; ++k) {
    std::string text =
        NormalizeDecimalSeparator(texts[k], options->FormatSettingsLog.DecimalSeparator);
    if (text.size() < width) result.append(width - text.size(), ' ');
    result += text;
  }
  return result;
}

std::string TLTV_DataManagement::GenerateSamplerStringAvgShort() const {
  return GenerateAverageString(FAverageShortValueString);
}

std::string TLTV_DataManagement::GenerateSamplerStringAvgLong() const {
  return GenerateAverageString(FAverageLongValueString);
}

}  // namespace orb
