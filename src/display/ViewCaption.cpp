/*
 * Forms window captions: ViewTitle picks the user title or builds one from the session letter and
 * name, SameCaptionNumbers numbers views that share a title, and ViewCaption appends that number.
 */
#include "display/ViewCaption.h"

#include "platform/NumberFormat.h"

namespace orb {

std::string ViewTitle(std::string_view userTitle, std::string_view letter,
                      std::string_view friendlyName, std::string_view defaultTitle) {
  if (!userTitle.empty()) return std::string(userTitle);
  std::string title = "[" + std::string(letter);
  if (!friendlyName.empty()) title += ": " + std::string(friendlyName);
  return title + "] " + std::string(defaultTitle);
}

std::string ViewCaption(std::string_view title, int sameCaptionNumber) {
  if (sameCaptionNumber <= 0) return std::string(title);
  return std::string(title) + "   (" + IntToText(sameCaptionNumber) + ")";
}

std::vector<int> SameCaptionNumbers(const std::vector<std::string>& titles) {
  std::vector<int> numbers(titles.size(), 0);
  for (size_t first = 0; first < titles.size(); ++first) {
    // Already numbered as a twin of an earlier title.
    if (numbers[first] != 0) continue;
    int next = 1;
    for (size_t later = first + 1; later < titles.size(); ++later) {
      // For {"A", "B", "A"} the result is {1, 0, 2}; the first gets 1 only when a twin exists.
      if (numbers[later] == 0 && titles[later] == titles[first]) numbers[later] = ++next;
    }
    if (next > 1) numbers[first] = 1;
  }
  return numbers;
}

}  // namespace orb
