/*
 * Reads prefixed session settings keys, turning conversion and range errors into defaults and
 * keeping only the first error message. It also builds default ODI signal names, parses
 * ";"-separated factor lists, and reads and saves virtual channel groups. TSessionKeyReader builds
 * each key in one reused buffer, FKey.
 */
#include "session/SessionKeys.h"

#include <algorithm>
#include <cmath>

#include "data/App_DataManagement.h"
#include "platform/ConvertError.h"
#include "session/ORB_ChannelData.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

constexpr std::string_view kFactorSeparator = ";";

// The read runs as given. On an EConvertError the error is noted and Default is returned. Any
// other exception passes through.
template <typename T, typename Read>
T ReadKeepingDefault(TSessionKeyReader& reader, std::string_view name, T Default, Read read) {
  try {
    return read();
  } catch (const EConvertError& error) {
    reader.Note(name, error.what());
    // The bad text stays in the file until the next save writes the default.
    return Default;
  }
}

// This gives the same shape of name that ReadVirtualChannels builds in place. For example, P "V"
// and k 3 give "V3_Factors".
std::string FactorsKey(const std::string& P, int k) { return P + IntToText(k) + "_Factors"; }

}  // namespace

bool TSessionKeyReader::Get(std::string_view name, bool Default) {
  return FSettings.GetValue(KeyOf(name), Default);
}

int32_t TSessionKeyReader::Get(std::string_view name, int32_t Default) {
  return ReadKeepingDefault(*this, name, Default,
                            [&] { return FSettings.GetValue(KeyOf(name), Default); });
}

int32_t TSessionKeyReader::Get(std::string_view name, int32_t Default, int32_t min, int32_t max) {
  // Default itself is not range-checked. For example, with min 1, max 10 and a stored value of 12,
  // the note reads "'12' is out of range" and Default is returned.
  const int32_t value = Get(name, Default);
  if (value >= min && value <= max) return value;
  std::string error(1, '\'');
  error += IntToText(value);
  error += "' is out of range";
  Note(name, error);
  return Default;
}

uint32_t TSessionKeyReader::GetU(std::string_view name, uint32_t Default) {
  return ReadKeepingDefault(*this, name, Default,
                            [&] { return FSettings.GetUValue(KeyOf(name), Default); });
}

double TSessionKeyReader::Get(std::string_view name, double Default) {
  return ReadKeepingDefault(*this, name, Default,
                            [&] { return FSettings.GetValue(KeyOf(name), Default); });
}

std::string TSessionKeyReader::Get(std::string_view name, const std::string& Default) {
  return FSettings.GetValue(KeyOf(name), Default);
}

const std::string& TSessionKeyReader::KeyOf(std::string_view name) {
  // The returned reference stays valid only until the next KeyOf call, which overwrites FKey.
  FKey.assign(FPrefix).append(name);
  return FKey;
}

void TSessionKeyReader::ReadGroup(std::string_view name, TQM_ChannelData& group) {
  std::string error;
  // A failed group read is noted under the name plus "Colors".
  if (!group.ReadSettings(FSettings, Key(name), error)) Note(std::string(name) + "Colors", error);
}

void TSessionKeyReader::Note(std::string_view name, std::string_view error) {
  // Only the first error is kept, so FError names the first bad key seen.
  if (FError.empty()) FError = Key(name) + ": " + std::string(error);
}

TODISigNames DefaultODISigNames() {
  TODISigNames names;
  // Cards are numbered from 1 and bits from 0. For example, card 2 bit 5 gives "ODI2_Bit5".
  for (int c = 1; c <= kODICards; ++c) {
    for (int b = 0; b < kODISignals; ++b) {
      names[static_cast<size_t>(c - 1)][static_cast<size_t>(b)] =
          "ODI" + IntToText(c) + "_Bit" + IntToText(b);
    }
  }
  return names;
}

void ReadFactorList(std::string_view text, std::string_view separator, const NumberFormat& format,
                    double* values, size_t count) {
  const auto items = SplitItemList(text, separator);
  // Most lists are empty or short: the missing items are filled at once.
  const size_t given = std::min(count, items.size());
  for (size_t i = 0; i < given; ++i) {
    double value = 0;
    const std::string item = NormalizeDecimalSeparator(items[i], format.DecimalSeparator);
    // Unparsable text, infinity or NaN becomes 0.
    if (!TryTextToFloat(item, value, format) || !std::isfinite(value)) value = 0;
    values[i] = value;
  }
  std::fill(values + given, values + count, 0.0);
}

bool HasFactors(const TChannelFactors& factors) {
  // A channel whose factors are all zero counts as unused.
  return std::any_of(factors.begin(), factors.end(), [](double f) { return f != 0; });
}

int LastVirtualChannel(const TDataManagement& store) {
  // The scan runs from the highest channel down, so the first channel found with factors is the
  // last one used. It returns 0 when none has factors.
  for (int k = kMaxVirtualChannels; k >= 1; --k) {
    if (HasFactors(store.VirtualFactors(k))) return k;
  }
  return 0;
}

void ReadVirtualChannels(TSessionKeyReader& reader, std::string_view name, TDataManagement& store,
                         TQM_ChannelData& group, std::string& description) {
  const std::string P(name);
  description = reader.Get(P + "Description", std::string());
  reader.ReadGroup(P, group);
  // P + k + "_Factors", k written into one buffer.
  std::string key = P;
  for (int k = 1; k <= kMaxVirtualChannels; ++k) {
    // The buffer is cut back to P before each channel number is appended, so only one key string
    // is built.
    key.resize(P.size());
    AppendIntText(key, k);
    key += "_Factors";
    const std::string text = reader.Get(key, std::string());
    TChannelFactors factors{};
    // Every channel from 1 to kMaxVirtualChannels is set. A missing key reads as empty text, which
    // gives all zeros, so factors from a previous read are overwritten.
    ReadFactorList(text, kFactorSeparator, reader.Settings().FormatSettings(), factors.data(),
                   factors.size());
    store.SetVirtualFactors(k, factors);
  }
  // The group is sized only after all factors are set, because VirtualChannelCount depends on
  // them.
  group.SetMaxChannels(store.VirtualChannelCount());
}

void SaveVirtualChannels(TAppSettings& Settings, const std::string& P, TDataManagement& store,
                         const TQM_ChannelData& group, const std::string& description) {
  // Up to the last channel with factors, so a channel after an emptied one
  // is not lost.
  const int last = LastVirtualChannel(store);
  // With no channel holding factors, every key under P is removed and nothing is written.
  if (last == 0) {
    Settings.RemoveKeys(P);
    return;
  }
  Settings.SetValue(P + "Description", description);
  group.SaveSettings(Settings, P);
  for (int k = 1; k <= last; ++k) {
    std::string text;
    for (const double factor : store.VirtualFactors(k)) {
      text += FloatToShortestText(factor, Settings.FormatSettings());
      // A separator follows every factor, including the last, so the saved text ends with ";".
      text += kFactorSeparator;
    }
    Settings.SetValue(FactorsKey(P, k), text);
  }
}

}  // namespace orb
