// Rows of the message window.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/MessageRows.h"
#include "platform/NumberFormat.h"

namespace orb {
namespace {

using TItems = std::vector<std::shared_ptr<const TMessageItem>>;

// Day is widened to 64 bits before the multiplications, so the millisecond count cannot overflow
// int.
TDateTime At(int day, int second) { return DateTimeFromUnixMs((int64_t{day} * 86400 + second) * 1000); }

std::shared_ptr<const TMessageItem> Item(TMsgType type, int day, int second, int session = 0,
                                         int count = 1) {
  auto item = std::make_shared<TMessageItem>();
  item->MsgType = type;
  item->Time = At(day, second);
  item->sIndex = session;
  item->Count = count;
  // The text "m<day>-<second>" lets the expected rows name each item.
  item->Text = "m" + IntToText(day) + "-" + IntToText(second);
  return item;
}

TMessageRowOptions Options(int limit, int filter = 7) {
  TMessageRowOptions options;
  options.Limit = limit;
  options.FilterType = filter;
  // Dates show as "day<n>" and times as the second of the day, so the expected rows stay short and
  // readable.
  options.DateText = [](const TDateTime& t) { return "day" + IntToText(DateTimeToUnixMs(t) / 86400000); };
  options.TimeText = [](const TDateTime& t) { return IntToText(DateTimeToUnixMs(t) / 1000 % 86400); };
  return options;
}

std::vector<std::string> Texts(const std::vector<TMessageRow>& rows) {
  std::vector<std::string> texts;
  // Date rows have an empty letter and an empty time, so they read as "||day<n>".
  for (const TMessageRow& row : rows) texts.push_back(row.Letter + "|" + row.Time + "|" + row.Text);
  return texts;
}

TEST(MessageRowsTest, DateRowsTimesLettersAndCounts) {
  const TItems items = {Item(mtError, 1, 10), Item(mtInfo, 1, 10, kAppMessageIndex),
                        Item(mtWarning, 2, 5, 2, 5)};
  // A date row comes before the first item of each day. Session 0 gets the letter A, while an item
  // with kAppMessageIndex gets a blank letter and no time. A count of 5 is added to the text as "
  // (5)".
  EXPECT_EQ(Texts(BuildMessageRows(items, Options(100))),
            (std::vector<std::string>{"||day1", "A|10|m1-10", " ||m1-10", "||day2", "C|5|m2-5 (5)"}));
}

TEST(MessageRowsTest, TheLimitCountsDateRowsAndKeepsTheNewest) {
  TItems items;
  for (int n = 0; n < 60; ++n) items.push_back(Item(mtInfo, 1, n));
  for (int n = 0; n < 60; ++n) items.push_back(Item(mtInfo, 2, n));
  const std::vector<TMessageRow> rows = BuildMessageRows(items, Options(100));
  // There are 120 items and 2 date rows, 122 rows in all. A limit of 100 drops the oldest items
  // but keeps day 1's date row at the front, and a limit of 0 keeps all 122.
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front().Text, "day1");
  EXPECT_EQ(rows[1].Text, "m1-22");  // 38 of day 1 and 60 of day 2 with two date rows
  EXPECT_EQ(rows.back().Text, "m2-59");
  EXPECT_EQ(BuildMessageRows(items, Options(0)).size(), 122u);
}

TEST(MessageRowsTest, FilterAndAlerts) {
  const TItems items = {Item(mtError, 1, 1), Item(mtWarning, 1, 2), Item(mtInfo, 1, 3)};
  const struct {
    int Filter;
    size_t Rows;
  } cases[] = {{7, 4}, {1, 2}, {2, 2}, {4, 2}, {6, 3}, {0, 0}, {8, 0}};
  for (const auto& c : cases) EXPECT_EQ(BuildMessageRows(items, Options(100, c.Filter)).size(), c.Rows);

  // From index 0 or 1 an error or a warning is still ahead and counts as an alert, but from index
  // 2 only the information remains.
  EXPECT_TRUE(HasNewAlert(items, 0, 7));
  EXPECT_TRUE(HasNewAlert(items, 1, 7));
  EXPECT_FALSE(HasNewAlert(items, 2, 7));  // an information does not come forward
  EXPECT_FALSE(HasNewAlert(items, 1, 4));  // nor a warning that is not shown
}

}  // namespace
}  // namespace orb
