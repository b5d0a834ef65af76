/*
 * Turns the shared message list into display rows and detects new alerts. BuildMessageRows walks
 * back from the newest item, keeping items whose type the filter shows until the row limit is
 * reached. It then emits them oldest first, with a date row at each change of date. HasNewAlert
 * looks only at items appended since the previous count.
 */
#include "display/MessageRows.h"

#include "platform/NumberFormat.h"

namespace orb {

bool IsShownType(TMsgType type, int filterType) {
  // A type is shown when its bit, 1 << type, is set. For example, filter 3 shows only the types at
  // bits 0 and 1.
  return type >= mtError && type <= mtInfo && (filterType & (1 << type)) != 0;
}

std::vector<TMessageRow> BuildMessageRows(
    const std::vector<std::shared_ptr<const TMessageItem>>& items, const TMessageRowOptions& options) {
  // Newest first: take messages while they and their date rows fit.
  std::vector<const std::shared_ptr<const TMessageItem>*> shown;
  std::vector<std::string> dates;
  int rows = 0;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!*it || !IsShownType((*it)->MsgType, options.FilterType)) continue;
    std::string date = options.DateText((*it)->Time);
    // A message costs two rows when it starts a new date relative to the newer message taken
    // before it, counting its date row, and one row otherwise.
    const int need = (dates.empty() || dates.back() != date) ? 2 : 1;
    // A limit of 0 or below means no limit. The first message that does not fit ends the walk, so
    // no older message is shown.
    if (options.Limit > 0 && rows + need > options.Limit) break;
    rows += need;
    shown.push_back(&*it);
    dates.push_back(std::move(date));
  }

  std::vector<TMessageRow> result;
  result.reserve(static_cast<size_t>(rows));
  std::string lastTime;
  for (size_t n = shown.size(); n-- > 0;) {
    const std::shared_ptr<const TMessageItem>& item = *shown[n];
    // A date row goes before the oldest shown message and before each message whose date differs
    // from the previous one.
    if (n + 1 == shown.size() || dates[n] != dates[n + 1]) {
      result.push_back({nullptr, "", "", dates[n]});
      // Clearing lastTime makes the first message under a date row always show its time.
      lastTime.clear();
    }
    TMessageRow row;
    row.Item = item;
    row.Letter = item->sIndex >= 0 ? std::string(1, static_cast<char>('A' + item->sIndex)) : " ";
    std::string time = options.TimeText(item->Time);
    if (time != lastTime) row.Time = time;
    lastTime = std::move(time);
    row.Text = item->Text;
    if (item->Count > 1) row.Text += " (" + IntToText(item->Count) + ")";
    result.push_back(std::move(row));
  }
  return result;
}

bool HasNewAlert(const std::vector<std::shared_ptr<const TMessageItem>>& items, size_t previousCount,
                 int filterType) {
  for (size_t n = previousCount; n < items.size(); ++n) {
    const TMsgType type = items[n]->MsgType;
    if ((type == mtError || type == mtWarning) && IsShownType(type, filterType)) return true;
  }
  return false;
}

}  // namespace orb
