#pragma once
// Captions of view windows: the automatic title from the session, and the
// numbers that tell apart views with the same title.

#include <string>
#include <string_view>
#include <vector>

namespace orb {

// `userTitle` when set; else "[A: friendly] default" or "[A] default".
std::string ViewTitle(std::string_view userTitle, std::string_view letter,
                      std::string_view friendlyName, std::string_view defaultTitle);
// title + "   (n)" for n > 0.
std::string ViewCaption(std::string_view title, int sameCaptionNumber);
// For titles in view order the number each caption gets: 0 for a title of
// its own, else 1, 2, ... in order among its twins.
std::vector<int> SameCaptionNumbers(const std::vector<std::string>& titles);

}  // namespace orb
