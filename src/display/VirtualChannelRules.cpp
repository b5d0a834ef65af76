/*
 * Writes and reads the factors of virtual channels and checks their definitions: each needs an id,
 * a name and a non-zero factor, and a set also a description; CheckVirtualDefinitions reports the
 * first lacking definition with its 1-based channel, and VirtualDefinitionsChanged compares two
 * sets.
 */
#include "display/VirtualChannelRules.h"

#include <algorithm>
#include <cmath>

namespace orb {
namespace {

bool HasNonZeroFactor(const TChannelFactors& factors) {
  return std::any_of(factors.begin(), factors.end(), [](double f) { return f != 0; });
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Only blanks at both ends are removed.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string VirtualFactorsText(const TChannelFactors& factors, int realCount, const NumberFormat& format) {
  std::string text;
  // Only the first realCount factors, capped at the array size, each followed by ';', the last
  // included.
  const int count = std::clamp(realCount, 0, static_cast<int>(factors.size()));
  for (int k = 0; k < count; ++k) {
    AppendFloatText(text, factors[static_cast<size_t>(k)], format);
    text += ';';
  }
  return text;
}

double ReadFactorCell(std::string_view text, const NumberFormat& format) {
  // Surrounding blanks go and the separator is normalised to the format's before parsing.
  const std::string plain = NormalizeDecimalSeparator(Trimmed(text), format.DecimalSeparator);
  double value = 0;
  // Empty, unparsable or non-finite input reads as 0 with no error.
  if (plain.empty() || !TryTextToFloat(plain, value, format) || !std::isfinite(value)) return 0;
  return value;
}

std::string CheckVirtualDefinition(const TVirtualDefinition& definition) {
  // Here factors are checked before id and name, unlike the set check below.
  if (!HasNonZeroFactor(definition.Factors)) return kMissingFactors;
  if (Trimmed(definition.Id).empty()) return kMissingId;
  if (Trimmed(definition.Name).empty()) return kMissingName;
  return {};
}

TVirtualCheck CheckVirtualDefinitions(std::string_view description, const std::vector<TVirtualDefinition>& definitions) {
  if (Trimmed(description).empty()) return {kMissingDescription, 0};
  for (size_t k = 0; k < definitions.size(); ++k) {
    const TVirtualDefinition& definition = definitions[k];
    // In a set the order is Id, Name, then Factors.
    const char* missing = Trimmed(definition.Id).empty()     ? "Id"
                          : Trimmed(definition.Name).empty() ? "Name"
                          : !HasNonZeroFactor(definition.Factors) ? "Factors"
                                                                  : nullptr;
    if (missing != nullptr) {
      const int channel = static_cast<int>(k + 1);
      // k counts from 0: a third definition without a name gives "Virtual channel 3: missing Name"
      // and channel 3.
      return {"Virtual channel " + IntToText(channel) + ": missing " + missing, channel};
    }
  }
  return {};
}

bool VirtualDefinitionsChanged(const std::vector<TVirtualDefinition>& before,
                               const std::vector<TVirtualDefinition>& after) {
  if (before.size() != after.size()) return true;
  for (size_t k = 0; k < before.size(); ++k) {
    // Ids are not compared; only a size, factor or name difference counts as a change.
    if (before[k].Factors != after[k].Factors || before[k].Name != after[k].Name) return true;
  }
  return false;
}

}  // namespace orb
