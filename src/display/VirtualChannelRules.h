#pragma once
// The virtual channel dialog's rules without its widgets: a definition's
// factors as text ("1;-1;0;"), factor cells read back, what "Apply" and
// "Ok" refuse, and whether a result changed what the log files show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/App_CommonTypes.h"
#include "platform/NumberFormat.h"

namespace orb {

inline constexpr const char* kMissingFactors = "Missing Factors";
inline constexpr const char* kMissingId = "Missing Id";
inline constexpr const char* kMissingName = "Missing Name";
inline constexpr const char* kMissingDescription = "Missing Description";

struct TVirtualDefinition {
  std::string Id;
  std::string Name;
  int32_t Color = 0;
  TChannelFactors Factors{};
  bool operator==(const TVirtualDefinition&) const = default;
};

// The factors of physical channels 1..realCount, each followed by ";".
std::string VirtualFactorsText(const TChannelFactors& factors, int realCount, const NumberFormat& format);
// An empty or unreadable cell counts as 0; either decimal separator is taken.
double ReadFactorCell(std::string_view text, const NumberFormat& format);

// What "Apply" refuses for one definition; empty when it is complete.
std::string CheckVirtualDefinition(const TVirtualDefinition& definition);

struct TVirtualCheck {
  std::string Error;  // empty: accepted
  int Channel = 0;    // the offending definition, 1-based; 0: the description
};
// What "Ok" refuses: no description, or the first definition without id,
// name or a non-zero factor.
TVirtualCheck CheckVirtualDefinitions(std::string_view description, const std::vector<TVirtualDefinition>& definitions);

// The count, a factor set or a name differs: the log files restart.
bool VirtualDefinitionsChanged(const std::vector<TVirtualDefinition>& before,
                               const std::vector<TVirtualDefinition>& after);

}  // namespace orb
