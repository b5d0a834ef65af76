#pragma once
// Colours of the settings ($00BBGGRR, red in the low byte) as Qt colours.

#include <QColor>
#include <cstdint>

namespace orb {

inline QColor ToQColor(int32_t bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

inline int32_t FromQColor(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

}  // namespace orb
