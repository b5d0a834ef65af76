#include "settings/SettingsLines.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orb {
namespace {

// A table, not comparisons: names are hashed and compared on every read.
constexpr std::array<unsigned char, 256> kLowerAscii = [] {
  std::array<unsigned char, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}();

unsigned char LowerAscii(char c) { return kLowerAscii[static_cast<unsigned char>(c)]; }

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

}  // namespace

// Eight characters at a time, with bit 5 set in each: upper- and lower-case
// letters hash alike (so do a few other pairs, which SameName tells apart).
uint32_t TSettingsLines::Hash(std::string_view name) {
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  uint64_t hash = 14695981039346656037ull ^ name.size();
  const auto mix = [&hash](uint64_t word) {
    hash = (hash ^ (word | kCaseBits)) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  };
  // Whole words in the loop, the rest once after it.
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    mix(word);
  }
  if (at < name.size()) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, name.size() - at);
    mix(word);
  }
  // Names that differ in their last characters land in different slots.
  hash *= 0xFF51AFD7ED558CCDull;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

void TSettingsLines::Load(std::string_view content) {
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

std::string_view TSettingsLines::Value(size_t index) const {
  std::string_view name;
  std::string_view value;
  SplitLine(Line(index), name, value);
  return value;
}

ptrdiff_t TSettingsLines::Find(std::string_view name, uint32_t hash) {
  if (!FIndexValid) RebuildIndex();
  if (FSlots.empty()) return -1;
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const TSlot entry = FSlots[slot];
    if (entry.Line == 0) return -1;
    if (entry.Hash != hash) continue;
    std::string_view lineName;
    std::string_view value;
    SplitLine(Line(entry.Line - 1), lineName, value);
    if (SameName(lineName, name)) return static_cast<ptrdiff_t>(entry.Line - 1);
  }
}

void TSettingsLines::Append(std::string_view name, uint32_t hash, std::string_view text) {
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

void TSettingsLines::Replace(size_t index, std::string_view name, std::string_view text) {
  FUnusedBytes += FLines[index].Size;
  FLines[index] = WriteLine(name, text);
  DropUnusedText();
}

void TSettingsLines::Erase(size_t index) {
  FUnusedBytes += FLines[index].Size;
  FLines.erase(FLines.begin() + static_cast<ptrdiff_t>(index));
  FIndexValid = false;
  DropUnusedText();
}

void TSettingsLines::RemoveNamed(std::string_view prefix) {
  const auto before = FLines.size();
  std::erase_if(FLines, [this, prefix](const TLine line) {
    std::string_view name;
    std::string_view value;
    const bool remove =
        SplitLine(std::string_view(FText).substr(line.Start, line.Size), name, value) &&
        name.starts_with(prefix);
    if (remove) FUnusedBytes += line.Size;
    return remove;
  });
  if (FLines.size() == before) return;
  FIndexValid = false;
  DropUnusedText();
}

bool TSettingsLines::AnyNamed(std::string_view prefix) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    std::string_view name;
    std::string_view value;
    if (SplitLine(Line(i), name, value) && name.starts_with(prefix)) return true;
  }
  return false;
}

TSettingsLines::TLine TSettingsLines::WriteLine(std::string_view name, std::string_view text) {
  const TLine line{FText.size(), name.size() + 1 + text.size()};
  // One resize and two copies: the appends of the three parts cost more.
  FText.resize(line.Start + line.Size, '=');
  char* const start = FText.data() + line.Start;
  if (!name.empty()) std::memcpy(start, name.data(), name.size());
  if (!text.empty()) std::memcpy(start + name.size() + 1, text.data(), text.size());
  for (const char lineEnd : {'\r', '\n'}) {
    for (size_t at = FText.find(lineEnd, line.Start); at != std::string::npos;
         at = FText.find(lineEnd, at + 1)) {
      FText[at] = ' ';
    }
  }
  return line;
}

void TSettingsLines::DropUnusedText() {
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

void TSettingsLines::RebuildIndex() {
  // At most half the slots in use keeps the probe sequences short.
  size_t size = std::max<size_t>(16, FSlots.size());
  while (size < 2 * FLines.size() + 2) size *= 2;
  FSlots.assign(size, TSlot{});
  FIndexed = 0;
  FIndexValid = true;
  for (size_t i = 0; i < FLines.size(); ++i) IndexLine(i);
}

void TSettingsLines::IndexLine(size_t index) {
  if (FSlots.empty()) {
    RebuildIndex();  // enters this line as well
    return;
  }
  std::string_view name;
  std::string_view value;
  if (!SplitLine(Line(index), name, value)) return;
  const uint32_t hash = Hash(name);
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const TSlot entry = FSlots[slot];
    if (entry.Line == 0) break;
    if (entry.Hash != hash) continue;
    std::string_view lineName;
    SplitLine(Line(entry.Line - 1), lineName, value);
    if (SameName(lineName, name)) return;
  }
  if (2 * (FIndexed + 1) > FSlots.size()) GrowIndex();
  PlaceSlot(TSlot{static_cast<uint32_t>(index + 1), hash});
  ++FIndexed;
}

void TSettingsLines::GrowIndex() {
  // Twice the slots; the entries move by their hashes.
  std::vector<TSlot> old(FSlots.size() * 2);
  old.swap(FSlots);
  for (const TSlot entry : old) {
    if (entry.Line != 0) PlaceSlot(entry);
  }
}

void TSettingsLines::PlaceSlot(TSlot entry) {
  const size_t mask = FSlots.size() - 1;
  size_t slot = entry.Hash & mask;
  while (FSlots[slot].Line != 0) slot = (slot + 1) & mask;
  FSlots[slot] = entry;
}

}  // namespace orb
