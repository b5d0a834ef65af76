#pragma once
// The rows of the message window built from the message list: the newest
// messages that fit the limit, oldest first, with a date row before each
// day, the time only where it changes, and the repeat count.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/ORB_MessageItem.h"

namespace orb {

struct TMessageRow {
  std::shared_ptr<const TMessageItem> Item;  // none: a date row
  std::string Letter;                        // "A" + session index; " " without session
  std::string Time;                          // empty when the row above shows the same
  std::string Text;                          // the date on a date row
};

struct TMessageRowOptions {
  int Limit = 100;    // rows, date rows included; 0 = no limit
  int FilterType = 7; // bit 0 errors, bit 1 warnings, bit 2 information
  std::function<std::string(const TDateTime&)> DateText;
  std::function<std::string(const TDateTime&)> TimeText;
};

bool IsShownType(TMsgType type, int filterType);

std::vector<TMessageRow> BuildMessageRows(
    const std::vector<std::shared_ptr<const TMessageItem>>& items, const TMessageRowOptions& options);

// An error or warning of the shown types is among the items after the
// first `previousCount`: the window comes forward.
bool HasNewAlert(const std::vector<std::shared_ptr<const TMessageItem>>& items, size_t previousCount,
                 int filterType);

}  // namespace orb
