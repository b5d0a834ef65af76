#pragma once
// The lines of a settings file and the index of their names. A line's name
// is the text before its first "="; names compare without regard to ASCII
// case and the first line of a name is the one found.
//
// The lines lie one after another in one text, each found by its span: a
// new line costs no allocation of its own, and loading keeps the file's
// bytes where they are. A changed line is written anew at the end; the bytes
// it leaves behind are dropped once they outweigh the lines in use.
//
// Not polymorphic on purpose: a session reads about a thousand keys at its
// start, and member access of a class with virtual functions is checked
// for its dynamic type in the sanitizer builds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

class TSettingsLines {
 public:
  // Replaces the lines by those of `content` (CR LF, LF and CR all end one).
  void Load(std::string_view content);
  void Clear() { Load({}); }

  size_t Count() const { return FLines.size(); }
  std::string_view Line(size_t index) const {
    return std::string_view(FText).substr(FLines[index].Start, FLines[index].Size);
  }
  // The text after the line's first "=" (empty for a line without one).
  std::string_view Value(size_t index) const;

  static uint32_t Hash(std::string_view name);
  // Index of the first line named `name` (whose Hash is `hash`), or -1.
  ptrdiff_t Find(std::string_view name, uint32_t hash);
  // Appends name "=" text for a name that Find did not find. Line breaks in
  // it are stored as blanks, else the next load would split the line.
  void Append(std::string_view name, uint32_t hash, std::string_view text);
  void Replace(size_t index, std::string_view name, std::string_view text);
  void Erase(size_t index);
  // Prefixes compare with case.
  void RemoveNamed(std::string_view prefix);
  bool AnyNamed(std::string_view prefix) const;

 private:
  struct TLine {
    size_t Start = 0;
    size_t Size = 0;
  };
  // Writes name "=" text at the end of FText.
  TLine WriteLine(std::string_view name, std::string_view text);
  void DropUnusedText();
  void RebuildIndex();
  // Enters line `index` unless an earlier line has its name.
  void IndexLine(size_t index);

  std::string FText;
  std::vector<TLine> FLines;
  size_t FUnusedBytes = 0;
  // First line of each name, found by the name's hash with linear probing:
  // a slot holds the line's position + 1 (0 is free) and the hash. Rebuilt
  // lazily after a line was removed; it never shrinks, since a store loaded
  // again is soon as full as before.
  struct TSlot {
    uint32_t Line = 0;
    uint32_t Hash = 0;
  };
  void PlaceSlot(TSlot entry);
  void GrowIndex();
  std::vector<TSlot> FSlots;
  size_t FIndexed = 0;
  bool FIndexValid = true;
};

}  // namespace orb
