#pragma once
// How wide a text is in the font of a window at a pixel size. The windows
// measure with their font; tests use a fixed advance per character.

#include <string_view>

namespace orb {

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Width in pixels of `text` at `pixelSize`.
  virtual double Width(std::string_view text, int pixelSize) const = 0;
};

}  // namespace orb
