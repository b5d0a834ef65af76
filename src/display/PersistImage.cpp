/*
 * Keeps a bit image of one channel's trace, one vector of 32-bit words per column: Allocate sizes
 * and zeroes it, SetRun marks vertical runs of pixels, Test reads one pixel back, and Clear and
 * Release reset or free it.
 */
#include "display/PersistImage.h"

#include <algorithm>

namespace orb {

void TPersistImage::Allocate(int columns, int screenHeight) {
  // A height of 100 gives 100 / 32 + 1 = 4 words, so rows 0..127 exist.
  const int words = std::max(0, screenHeight) / kWordBits + 1;
  columns = std::max(0, columns);
  // Reallocates only when the word count changes or more columns are wanted; otherwise the
  // existing columns, possibly more than asked, are zeroed.
  if (words != FWords || columns > Columns()) {
    FWords = words;
    FColumns.assign(static_cast<size_t>(columns), std::vector<uint32_t>(static_cast<size_t>(words), 0));
    return;
  }
  Clear();
}

void TPersistImage::Release() {
  FColumns.clear();
  FColumns.shrink_to_fit();
  FWords = 0;
}

void TPersistImage::Clear() {
  for (std::vector<uint32_t>& column : FColumns) std::fill(column.begin(), column.end(), 0U);
}

void TPersistImage::SetRun(int x, int y0, int y1) {
  if (x < 0 || x >= Columns()) return;
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  // A run lying wholly outside the image ends up with y0 > y1, and the loop sets nothing.
  y1 = std::min(y1, FWords * kWordBits - 1);
  std::vector<uint32_t>& column = FColumns[static_cast<size_t>(x)];
  for (int y = y0; y <= y1; ++y) column[static_cast<size_t>(y / kWordBits)] |= 1U << (y % kWordBits);
}

bool TPersistImage::Test(int x, int y) const {
  if (x < 0 || x >= Columns() || y < 0 || y >= FWords * kWordBits) return false;
  return ((FColumns[static_cast<size_t>(x)][static_cast<size_t>(y / kWordBits)] >> (y % kWordBits)) & 1U) != 0;
}

}  // namespace orb
