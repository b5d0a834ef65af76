#pragma once
// A text measurer with a fixed advance per character at each pixel size:
// digits take 0.6 of the size, a blank 0.3, everything else 0.5.

#include <string_view>

#include "display/TextMeasurer.h"

namespace orb::test {

class TFixedMeasurer final : public ITextMeasurer {
 public:
  double Width(std::string_view text, int pixelSize) const override {
    double width = 0;
    for (const char c : text) {
      width += (c >= '0' && c <= '9') ? 0.6 : c == ' ' ? 0.3 : 0.5;
    }
    return width * pixelSize;
  }
};

}  // namespace orb::test
