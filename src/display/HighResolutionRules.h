#pragma once
// The high-resolution channel dialog's rules without its widgets: values
// in fixed notation with thousands separators and 12 decimals (0 as an
// empty cell), read back without the separators, and the check on "Ok",
// which drops a lone frequency of a channel that is switched off.

#include <optional>
#include <string>
#include <string_view>

#include "platform/NumberFormat.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

inline constexpr int kOHRDecimals = 12;
inline constexpr const char* kLOTooLarge = "LO Frequency too large";
inline constexpr const char* kLOMissing = "LO Frequency missing";
inline constexpr const char* kNominalMissing = "Nominal Frequency missing";

std::string OHRValueText(double value, const NumberFormat& format);
// Empty reads as 0; a text that is no number gives none.
std::optional<double> ReadOHRValueText(std::string_view text, const NumberFormat& format);
// The factor of a row whose frequencies are both set; empty otherwise.
std::string OHRFactorText(const TOHRSetting& setting, const NumberFormat& format);

struct TOHRCheck {
  std::string Error;  // empty: accepted
  int Channel = 0;    // 1-based, with an error
};
// Per channel: both frequencies 0 switch it off; nominal at or below LO is
// refused; a lone frequency is refused on an enabled channel and dropped on
// a disabled one. The factors are computed again when all passed.
TOHRCheck CheckOHRSettings(TOHRSettings& settings);

}  // namespace orb
