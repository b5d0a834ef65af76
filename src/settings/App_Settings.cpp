#include "settings/App_Settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/Files.h"

namespace orb {

std::string DescribeSettingsError(const std::exception& error) {
  if (const auto* value = dynamic_cast<const ESettingsValueError*>(&error)) {
    return value->Describe();
  }
  return error.what();
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kVersionKey = "INI_Version";

// A table, not comparisons: names are hashed and compared on every read.
constexpr std::array<unsigned char, 256> kLowerAscii = [] {
  std::array<unsigned char, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}();

unsigned char LowerAscii(char c) { return kLowerAscii[static_cast<unsigned char>(c)]; }

// Eight characters at a time, with bit 5 set in each: upper- and lower-case
// letters hash alike (so do a few other pairs, which SameName tells apart).
uint32_t HashName(std::string_view name) {
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  uint64_t hash = 14695981039346656037ull ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, std::min<size_t>(8, name.size() - at));
    hash = (hash ^ (word | kCaseBits)) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  // Names that differ in their last characters land in different slots.
  hash *= 0xFF51AFD7ED558CCDull;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// A line's name is the text before its first "="; a line without "=" has none.
bool SplitLine(std::string_view line, std::string_view& name, std::string_view& value) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  name = line.substr(0, equals);
  value = line.substr(equals + 1);
  return true;
}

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
  if (!std::filesystem::exists(fileName, existsError)) {
    std::string error;
    if (!WriteFileAtomic(fileName, {}, error)) throw ESettingsFileError(error);
  }
  std::string content;
  std::string error;
  if (!ReadWholeFile(fileName, content, error, kMaxFileBytes)) throw ESettingsFileError(error);
  SetText(content);
  FValuesLoaded = !FLines.empty();
}

void TAppSettings::SaveSettings() {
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
      FHasByteOrderMark || (!FLines.empty() && LineText(0).starts_with(kByteOrderMark));
  size_t size = byteOrderMark ? kByteOrderMark.size() : 0;
  for (const TLine line : FLines) size += line.Size + 1;
  std::string content;
  content.reserve(size);
  if (byteOrderMark) content += kByteOrderMark;
  for (size_t i = 0; i < FLines.size(); ++i) {
    content += LineText(i);
    content += '\n';
  }
  return content;
}

std::vector<std::string> TAppSettings::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(FLines.size());
  for (size_t i = 0; i < FLines.size(); ++i) lines.emplace_back(LineText(i));
  return lines;
}

void TAppSettings::SetText(std::string_view content) {
  FHasByteOrderMark = content.starts_with(kByteOrderMark);
  if (FHasByteOrderMark) content.remove_prefix(kByteOrderMark.size());
  // The lines stay where the content has them; their ends are the unused bytes.
  FText.assign(content);
  FLines.clear();
  const std::string_view text(FText);
  // One search per line end and kind; find_first_of would test every byte
  // against both ends.
  size_t nextCr = text.find('\r');
  size_t nextLf = text.find('\n');
  size_t start = 0;
  while (start < text.size()) {
    if (nextCr < start) nextCr = text.find('\r', start);
    if (nextLf < start) nextLf = text.find('\n', start);
    const size_t end = std::min(nextCr, nextLf);
    if (end == std::string_view::npos) {
      FLines.push_back(TLine{start, text.size() - start});
      break;
    }
    FLines.push_back(TLine{start, end - start});
    const bool crLf = end == nextCr && nextLf == end + 1;
    start = end + (crLf ? 2 : 1);
  }
  FUnusedBytes = FText.size();
  for (const TLine line : FLines) FUnusedBytes -= line.Size;
  RebuildIndex();
}

bool TAppSettings::GetValue(std::string_view name, bool defaultValue) {
  std::string_view value;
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
  if (!TryTextToInt64(value, wide)) {
    ThrowBadValue(name, NotAnIntegerMessage(value));
  }
  return static_cast<uint32_t>(wide);
}

int32_t TAppSettings::GetBoundedValue(std::string_view name, int32_t defaultValue, int32_t lowest,
                                      int32_t highest) {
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

void TAppSettings::RemoveKeys(std::string_view prefix) {
  const auto before = FLines.size();
  std::erase_if(FLines, [this, prefix](const TLine line) {
    std::string_view name;
    std::string_view value;
    const bool remove = SplitLine(std::string_view(FText).substr(line.Start, line.Size), name,
                                  value) &&
                        name.starts_with(prefix);
    if (remove) FUnusedBytes += line.Size;
    return remove;
  });
  if (FLines.size() == before) return;
  FIndexValid = false;
  DropUnusedText();
}

bool TAppSettings::TestKeys(std::string_view prefix) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    std::string_view name;
    std::string_view value;
    if (SplitLine(LineText(i), name, value) && name.starts_with(prefix)) return true;
  }
  return false;
}

int32_t TAppSettings::GetVersionFormat() {
  FVersionFormat = GetValue(kVersionKey, int32_t{0});
  return FVersionFormat;
}

void TAppSettings::SetVersionFormat(int32_t version) {
  FVersionFormat = std::max(FVersionFormat, version);
}

void TAppSettings::SetAutoSaveSettings(bool value) {
  FAutoSaveSettings = value;
  SetValue("AutoSaveSettings", value);
}

void TAppSettings::Clear() {
  FText.clear();
  FLines.clear();
  FUnusedBytes = 0;
  RebuildIndex();
}

ptrdiff_t TAppSettings::Find(std::string_view name, uint32_t hash) {
  if (!FIndexValid) RebuildIndex();
  if (FSlots.empty()) return -1;
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const TSlot entry = FSlots[slot];
    if (entry.Line == 0) return -1;
    if (entry.Hash != hash) continue;
    std::string_view lineName;
    std::string_view value;
    SplitLine(LineText(entry.Line - 1), lineName, value);
    if (SameName(lineName, name)) return static_cast<ptrdiff_t>(entry.Line - 1);
  }
}

bool TAppSettings::ReadOrAppend(std::string_view name, std::string_view defaultText,
                                std::string_view& value) {
  const uint32_t hash = HashName(name);
  const ptrdiff_t index = Find(name, hash);
  if (index < 0) {
    Append(name, hash, defaultText);
    return false;
  }
  std::string_view lineName;
  SplitLine(LineText(static_cast<size_t>(index)), lineName, value);
  return true;
}

void TAppSettings::StoreText(std::string_view name, std::string_view text, bool autoSave) {
  const uint32_t hash = HashName(name);
  const ptrdiff_t index = Find(name, hash);
  std::string_view current;
  if (index >= 0) {
    std::string_view lineName;
    SplitLine(LineText(static_cast<size_t>(index)), lineName, current);
  }
  if (current == text) return;
  if (text.empty()) {
    EraseLine(static_cast<size_t>(index));
  } else if (index >= 0) {
    TLine& line = FLines[static_cast<size_t>(index)];
    FUnusedBytes += line.Size;
    line = WriteLine(name, text);
    DropUnusedText();
  } else {
    Append(name, hash, text);
  }
  if (autoSave && FAutoSaveSettings) SaveSettings();
}

TAppSettings::TLine TAppSettings::WriteLine(std::string_view name, std::string_view text) {
  const TLine line{FText.size(), name.size() + 1 + text.size()};
  // One resize and two copies: the appends of the three parts cost more.
  FText.resize(line.Start + line.Size, '=');
  char* const start = FText.data() + line.Start;
  if (!name.empty()) std::memcpy(start, name.data(), name.size());
  if (!text.empty()) std::memcpy(start + name.size() + 1, text.data(), text.size());
  // A line break inside a value would turn the rest into lines of their own
  // on the next load, so it is stored as a blank.
  for (const char lineEnd : {'\r', '\n'}) {
    for (size_t at = FText.find(lineEnd, line.Start); at != std::string::npos;
         at = FText.find(lineEnd, at + 1)) {
      FText[at] = ' ';
    }
  }
  return line;
}

void TAppSettings::DropUnusedText() {
  if (FUnusedBytes <= FText.size() / 2) return;
  std::string text;
  text.reserve(FText.size() - FUnusedBytes);
  for (TLine& line : FLines) {
    const size_t start = text.size();
    text += std::string_view(FText).substr(line.Start, line.Size);
    line.Start = start;
  }
  FText.swap(text);
  FUnusedBytes = 0;
}

void TAppSettings::Append(std::string_view name, uint32_t hash, std::string_view text) {
  FLines.push_back(WriteLine(name, text));
  if (!FIndexValid) return;
  // The caller found no line of this name; a name with "=" in it is the
  // line's name only up to there, which may be taken already.
  if (name.find('=') != std::string_view::npos || FSlots.empty()) {
    IndexLine(FLines.size() - 1);
    return;
  }
  if (2 * (FIndexed + 1) > FSlots.size()) GrowIndex();
  PlaceSlot(TSlot{static_cast<uint32_t>(FLines.size()), hash});
  ++FIndexed;
}

void TAppSettings::EraseLine(size_t index) {
  FUnusedBytes += FLines[index].Size;
  FLines.erase(FLines.begin() + static_cast<ptrdiff_t>(index));
  FIndexValid = false;
  DropUnusedText();
}

void TAppSettings::RebuildIndex() {
  // At most half the slots in use keeps the probe sequences short. The
  // table never shrinks: a store loaded again is soon as full as before.
  size_t size = std::max<size_t>(16, FSlots.size());
  while (size < 2 * FLines.size() + 2) size *= 2;
  FSlots.assign(size, TSlot{});
  FIndexed = 0;
  FIndexValid = true;
  for (size_t i = 0; i < FLines.size(); ++i) IndexLine(i);
}

void TAppSettings::IndexLine(size_t index) {
  if (FSlots.empty()) {
    RebuildIndex();  // enters this line as well
    return;
  }
  std::string_view name;
  std::string_view value;
  if (!SplitLine(LineText(index), name, value)) return;
  const uint32_t hash = HashName(name);
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const TSlot entry = FSlots[slot];
    if (entry.Line == 0) break;
    if (entry.Hash != hash) continue;
    std::string_view lineName;
    SplitLine(LineText(entry.Line - 1), lineName, value);
    if (SameName(lineName, name)) return;
  }
  if (2 * (FIndexed + 1) > FSlots.size()) GrowIndex();
  PlaceSlot(TSlot{static_cast<uint32_t>(index + 1), hash});
  ++FIndexed;
}

void TAppSettings::GrowIndex() {
  // Twice the slots; the entries move by their hashes.
  std::vector<TSlot> old(FSlots.size() * 2);
  old.swap(FSlots);
  for (const TSlot entry : old) {
    if (entry.Line != 0) PlaceSlot(entry);
  }
}

void TAppSettings::PlaceSlot(TSlot entry) {
  const size_t mask = FSlots.size() - 1;
  size_t slot = entry.Hash & mask;
  while (FSlots[slot].Line != 0) slot = (slot + 1) & mask;
  FSlots[slot] = entry;
}

}  // namespace orb
