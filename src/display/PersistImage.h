#pragma once
// The persistence image of one channel: one bit per screen pixel, a column
// per plot column, each column a list of 32-bit words covering the height of
// the tallest screen. Bit b of word k of a column is y = 32 k + b, counted
// from the top with the centre line at half the height. Writes outside the
// image change nothing.

#include <cstdint>
#include <vector>

namespace orb {

class TPersistImage {
 public:
  static constexpr int kWordBits = 32;

  // At least `columns` columns (the widest screen or the plot, whichever is
  // wider) and `screenHeight` / 32 + 1 words each; everything cleared. A
  // smaller request keeps the image when it already has that size.
  void Allocate(int columns, int screenHeight);
  void Release();
  void Clear();
  bool Allocated() const { return !FColumns.empty(); }
  int Columns() const { return static_cast<int>(FColumns.size()); }
  int Words() const { return FWords; }
  // Sets the bits from y0 to y1 (either order) in column x.
  void SetRun(int x, int y0, int y1);
  bool Test(int x, int y) const;
  const std::vector<std::vector<uint32_t>>& Data() const { return FColumns; }

 private:
  std::vector<std::vector<uint32_t>> FColumns;
  int FWords = 0;
};

}  // namespace orb
