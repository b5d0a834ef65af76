/*
 * Keeps the settings as a list of name=value lines that is loaded from one file and saved back to
 * it. Typed reads go through ReadOrAppend, which returns the stored text or appends the default.
 * They then convert that text, or throw ESettingsValueError naming the file and key. Typed writes
 * format their value and go through StoreText, which changes the list only when the text differs
 * and saves at once when auto-save is on. SaveSettings stamps the version key, then rewrites the
 * bound file in one atomic step, with owner-only access when a subclass reports secrets.
 */
#include "settings/App_Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "platform/Files.h"

namespace orb {

// Only a value error carries a file and a key; any other exception gives its what() text
// unchanged.
std::string DescribeSettingsError(const std::exception& error) {
  if (const auto* value = dynamic_cast<const ESettingsValueError*>(&error)) {
    return value->Describe();
  }
  return error.what();
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kVersionKey = "INI_Version";

// 24 bytes hold any int64 in decimal (at most 19 digits and a sign), so to_chars cannot run out of
// room; the text ends at the pointer it returns.
std::string IntegerText(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

TAppSettings::TAppSettings() {
  // Read from the still empty list, so the flag always starts off; only the
  // property turns it on.
  FAutoSaveSettings = GetValue("AutoSaveSettings", false);
}

void TAppSettings::LoadFromFile(const std::string& fileName) {
  FFilename = fileName;
  std::error_code existsError;
  // A missing file is created empty first, so the read below always has a file to open.
  if (!std::filesystem::exists(fileName, existsError)) {
    std::string error;
    if (!WriteFileAtomic(fileName, {}, error)) throw ESettingsFileError(error);
  }
  std::string content;
  std::string error;
  if (!ReadWholeFile(fileName, content, error, kMaxFileBytes)) throw ESettingsFileError(error);
  SetText(content);
  // This is true only when the file gave at least one line; a new or empty file leaves it false,
  // which TORBSettings uses to stamp the version of a fresh file.
  FValuesLoaded = FLines.Count() != 0;
}

void TAppSettings::SaveSettings() {
  // autoSave is false here because, with auto-save on, StoreText would call SaveSettings again and
  // recurse. Without a bound file only the list changes.
  StoreText(kVersionKey, IntegerText(FVersionFormat), false);
  if (FFilename.empty()) return;
  std::string error;
  if (!WriteFileAtomic(FFilename, Text(), error,
                       HoldsSecrets() ? TFileAccess::OwnerOnly : TFileAccess::Keep)) {
    throw ESettingsFileError(error);
  }
}

void TAppSettings::SaveSettings(const std::string& fileName) {
  FFilename = fileName;
  SaveSettings();
}

std::string TAppSettings::Text() const {
  // A first line that begins with the mark's bytes needs a mark of its own,
  // else the next load would take its bytes for the mark.
  const bool byteOrderMark =
      FHasByteOrderMark || (FLines.Count() != 0 && FLines.Line(0).starts_with(kByteOrderMark));
  // Exact size: the mark plus each line and its LF, so the appends below never reallocate.
  size_t size = byteOrderMark ? kByteOrderMark.size() : 0;
  for (size_t i = 0; i < FLines.Count(); ++i) size += FLines.Line(i).size() + 1;
  std::string content;
  content.reserve(size);
  if (byteOrderMark) content += kByteOrderMark;
  for (size_t i = 0; i < FLines.Count(); ++i) {
    content += FLines.Line(i);
    content += '\n';
  }
  return content;
}

std::vector<std::string> TAppSettings::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(FLines.Count());
  for (size_t i = 0; i < FLines.Count(); ++i) lines.emplace_back(FLines.Line(i));
  return lines;
}

void TAppSettings::SetText(std::string_view content) {
  // The mark is stripped before the split so it never becomes part of the first name; Text puts it
  // back on save.
  FHasByteOrderMark = content.starts_with(kByteOrderMark);
  if (FHasByteOrderMark) content.remove_prefix(kByteOrderMark.size());
  FLines.Load(content);
}

bool TAppSettings::GetValue(std::string_view name, bool defaultValue) {
  std::string_view value;
  // Only the exact text True reads as true; true, TRUE or 1 all read false.
  if (!ReadOrAppend(name, defaultValue ? "True" : "False", value)) return defaultValue;
  return value == "True";
}

char TAppSettings::GetValue(std::string_view name, char defaultValue) {
  std::string_view value;
  if (!ReadOrAppend(name, std::string_view(&defaultValue, 1), value) || value.empty())
    return defaultValue;
  return value.front();
}

double TAppSettings::GetValue(std::string_view name, double defaultValue) {
  // NaN is stored as empty text and an empty stored value reads back as NaN, so NaN round-trips as
  // an empty value.
  const std::string defaultText =
      std::isnan(defaultValue) ? std::string() : FloatToShortestText(defaultValue, FFormatSettings);
  std::string_view value;
  if (!ReadOrAppend(name, defaultText, value)) return defaultValue;
  if (value.empty()) return std::nan("");
  const std::string normalized = NormalizeDecimalSeparator(value, FFormatSettings.DecimalSeparator);
  double result = 0;
  if (!TryTextToFloat(normalized, result, FFormatSettings)) {
    ThrowBadValue(name, NotAFloatMessage(value));
  }
  return result;
}

int32_t TAppSettings::GetValue(std::string_view name, int32_t defaultValue) {
  std::string_view value;
  if (!ReadOrAppend(name, IntegerText(defaultValue), value)) return defaultValue;
  int32_t result = 0;
  if (!TryTextToInt32(value, result)) {
    ThrowBadValue(name, NotAnIntegerMessage(value));
  }
  return result;
}

std::string TAppSettings::GetValue(std::string_view name, const std::string& defaultValue) {
  std::string_view value;
  if (!ReadOrAppend(name, defaultValue, value)) return defaultValue;
  return std::string(value);
}

std::string TAppSettings::GetValue(std::string_view name, const char* defaultValue) {
  return GetValue(name, std::string(defaultValue));
}

uint32_t TAppSettings::GetUValue(std::string_view name, uint32_t defaultValue) {
  std::string_view value;
  if (!ReadOrAppend(name, IntegerText(defaultValue), value)) return defaultValue;
  int64_t wide = 0;
  // The text is read as 64 bits, so a value above the int32 range such as 4000000000 still
  // converts before the cast to 32 bits.
  if (!TryTextToInt64(value, wide)) {
    ThrowBadValue(name, NotAnIntegerMessage(value));
  }
  return static_cast<uint32_t>(wide);
}

int32_t TAppSettings::GetBoundedValue(std::string_view name, int32_t defaultValue, int32_t lowest,
                                      int32_t highest) {
  // The value is read first, so a missing key is appended with the default before the check, and
  // the default itself is never range-checked. For example, a stored 70000 with bounds 1 and 65535
  // throws "'70000' is not between 1 and 65535".
  const int32_t value = GetValue(name, defaultValue);
  if (value < lowest || value > highest) {
    ThrowBadValue(name, "'" + IntegerText(value) + "' is not between " + IntegerText(lowest) +
                            " and " + IntegerText(highest));
  }
  return value;
}

void TAppSettings::ThrowBadValue(std::string_view name, const std::string& reason) const {
  throw ESettingsValueError(FFilename, name, reason);
}

void TAppSettings::SetValue(std::string_view name, bool value) {
  StoreText(name, value ? "True" : "False", true);
}

void TAppSettings::SetValue(std::string_view name, double value) {
  StoreText(name, std::isnan(value) ? std::string() : FloatToShortestText(value, FFormatSettings),
            true);
}

void TAppSettings::SetValue(std::string_view name, int32_t value) {
  StoreText(name, IntegerText(value), true);
}

void TAppSettings::SetValue(std::string_view name, std::string_view value) {
  StoreText(name, value, true);
}

void TAppSettings::SetUValue(std::string_view name, uint32_t value) {
  StoreText(name, IntegerText(value), true);
}

void TAppSettings::RemoveKeys(std::string_view prefix) { FLines.RemoveNamed(prefix); }

bool TAppSettings::TestKeys(std::string_view prefix) const { return FLines.AnyNamed(prefix); }

int32_t TAppSettings::GetVersionFormat() {
  FVersionFormat = GetValue(kVersionKey, int32_t{0});
  return FVersionFormat;
}

void TAppSettings::SetVersionFormat(int32_t version) {
  FVersionFormat = std::max(FVersionFormat, version);
}

void TAppSettings::SetAutoSaveSettings(bool value) {
  // The field changes before the write, so turning auto-save on already saves the file with this
  // very write, while turning it off does not.
  FAutoSaveSettings = value;
  SetValue("AutoSaveSettings", value);
}

void TAppSettings::Clear() { FLines.Clear(); }

bool TAppSettings::ReadOrAppend(std::string_view name, std::string_view defaultText,
                                std::string_view& value) {
  // The hash is computed once and serves both the lookup and a possible append.
  const uint32_t hash = TSettingsLines::Hash(name);
  const ptrdiff_t index = FLines.Find(name, hash);
  if (index < 0) {
    FLines.Append(name, hash, defaultText);
    return false;
  }
  value = FLines.Value(static_cast<size_t>(index));
  return true;
}

void TAppSettings::StoreText(std::string_view name, std::string_view text, bool autoSave) {
  const uint32_t hash = TSettingsLines::Hash(name);
  const ptrdiff_t index = FLines.Find(name, hash);
  // A missing line counts as empty text, so writing empty text to a missing name returns at the
  // equality check, and Erase below only ever gets a found index.
  const std::string_view current = index >= 0 ? FLines.Value(static_cast<size_t>(index)) : "";
  if (current == text) return;
  if (text.empty()) {
    FLines.Erase(static_cast<size_t>(index));
  } else if (index >= 0) {
    FLines.Replace(static_cast<size_t>(index), name, text);
  } else {
    FLines.Append(name, hash, text);
  }
  // Only a real change reaches the disk; writing an unchanged value saves nothing.
  if (autoSave && FAutoSaveSettings) SaveSettings();
}

}  // namespace orb
