/*
 * Tests of the message catalogue, of single message items and of the message list that holds them.
 * The catalogue cases check row counts, chosen rows and the header-times-sixteen status codes. The
 * item cases check when two items count as the same and how a line drops what the line above
 * already shows. The list cases run on a fake clock with a notifier that records each handed
 * item's count, and cover merging, escaping, deletion on reference loss and the per-kind update
 * flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "session/ORB_MessageCatalogue.h"
#include "session/ORB_MessageList.h"

namespace orb {
namespace {

// Row 0 of each class stands for the whole class and has a negative code, -1 to -4 in class order.
// The sizes pin the fixed rows so any added or dropped row shows up here.
TEST(MessageCatalogue, ClassesHoldTheirFixedRowsWithTheWholeClassFirst) {
  EXPECT_EQ(MessageCatalogue(ncErrorWarning).size(), 15u);
  EXPECT_EQ(MessageCatalogue(ncInfo).size(), 18u);
  EXPECT_EQ(MessageCatalogue(ncHW).size(), 10u);
  EXPECT_EQ(MessageCatalogue(ncSW).size(), 12u);

  struct TCase {
    TNotifyClass Class;
    size_t Row;
    TMsgType Type;
    int Code;
    std::string_view Text;
  };
  const TCase cases[] = {
      {ncErrorWarning, 0, mtError, -1, "E - All Errors, Warnings"},
      {ncErrorWarning, 6, mtError, 524067, "E - Scrambler in use"},
      {ncErrorWarning, 14, mtWarning, 32546, "W - Measurement or Timestamp Count Failure"},
      {ncInfo, 0, mtInfo, -2, "I - All Infos"},
      {ncInfo, 15, mtInfo, 28673, "I - Device Version "},
      {ncInfo, 17, mtInfo, 32760, "I - 10MHz Reference Clock Ok"},
      {ncHW, 0, mtInfo, -3, "E - All Internal Hardware Errors"},
      {ncHW, 7, mtError, 524049, "E - ORC: T2 underflow"},
      {ncHW, 9, mtError, 32656, "E - Sync Error with LTV data"},
      {ncSW, 0, mtInfo, -4, "E - All Internal Software Errors"},
      {ncSW, 3, mtError, 51, "E - Internal Exception Error"},
      {ncSW, 11, mtError, 81, "E - Local TCP Server Start/Stop Error"},
  };
  for (const TCase& c : cases) {
    const TMessageRecord& record = MessageCatalogue(c.Class)[c.Row];
    EXPECT_EQ(record.MsgType, c.Type) << c.Text;
    EXPECT_EQ(record.Code, c.Code) << c.Text;
    EXPECT_EQ(record.Text, c.Text);
  }
}

// Worked example: 0x7FF1 is 32753, times 16 gives 524048, plus detail 1 gives 524049. That is the
// code of the "ORC: T2 underflow" row above.
TEST(MessageCatalogue, StatusCodesAreHeaderTimesSixteenPlusDetail) {
  EXPECT_EQ(StatusMessageCode(0x7FF1, 1), 524049);
  EXPECT_EQ(StatusMessageCode(0x7FF1, 2), 524050);
  EXPECT_EQ(StatusMessageCode(0x7FF2, 1), 524065);
  EXPECT_EQ(StatusMessageCode(0x7FF2, 3), 524067);
  EXPECT_EQ(kMsgRefClockInvalid, 32761);
  EXPECT_EQ(kMsgPLLUnlocked, 32767);
}

// Leaves Count, Time and ViaThread at their defaults, so each test sets only what it needs.
TMessageItem Item(int session, TMsgType type, int code, std::string text, int subCode = 0) {
  TMessageItem item;
  item.sIndex = session;
  item.MsgType = type;
  item.Code = code;
  item.SubCode = subCode;
  item.Text = std::move(text);
  return item;
}

// For code 32756 the text is ignored, so FPGA texts with different numbers match, but the subcode
// is still compared.
TEST(MessageItem, IsSameComparesSessionTypeCodeSubcodeAndTextButNotForCode32756) {
  const TMessageItem base = Item(0, mtError, 21, "Reading Report Failed");
  EXPECT_TRUE(base.IsSame(Item(0, mtError, 21, "Reading Report Failed")));
  EXPECT_FALSE(base.IsSame(Item(1, mtError, 21, "Reading Report Failed")));
  EXPECT_FALSE(base.IsSame(Item(0, mtWarning, 21, "Reading Report Failed")));
  EXPECT_FALSE(base.IsSame(Item(0, mtError, 22, "Reading Report Failed")));
  EXPECT_FALSE(base.IsSame(Item(0, mtError, 21, "Reading Report Failed", 1)));
  EXPECT_FALSE(base.IsSame(Item(0, mtError, 21, "Reading Report Failed.")));
  const TMessageItem fpga = Item(2, mtError, 32756, "7FF4: FPGA 12");
  EXPECT_TRUE(fpga.IsSame(Item(2, mtError, 32756, "7FF4: FPGA 99")));
  EXPECT_FALSE(fpga.IsSame(Item(2, mtError, 32756, "7FF4: FPGA 99", 3)));
}

// With a previous item the date is blanked when the day is the same and the time when the second
// is the same. Type, session letter and "via thread" are blanked when they equal the line above. A
// count above one is appended as " (n)". Session 0 prints as A, 1 as B, and kAppMessageIndex
// prints no letter.
TEST(MessageItem, ItemToStringBlanksWhatTheLineAboveShows) {
  TMessageItem first = Item(0, mtError, 32767, "PLL unlocked");
  TDateTimeParts parts{2026, 3, 7, 14, 5, 9, 250};
  ASSERT_TRUE(TryEncodeDateTime(parts, first.Time));
  EXPECT_EQ(first.ItemToString(nullptr), "2026-03-07 14:05:09 ERR   A PLL unlocked");

  TMessageItem same = first;
  same.Count = 3;
  parts.Second = 12;
  ASSERT_TRUE(TryEncodeDateTime(parts, same.Time));
  EXPECT_EQ(same.ItemToString(&first), std::string(10, ' ') + " 14:05:12         PLL unlocked (3)");
  EXPECT_EQ(same.ItemToString(nullptr), "2026-03-07 14:05:12 ERR   A PLL unlocked (3)");

  // Same second: the time goes too; another type and session stay.
  TMessageItem info = Item(1, mtInfo, 71, "Connected", 0);
  info.Time = same.Time;
  info.ViaThread = true;
  EXPECT_EQ(info.ItemToString(&same),
            std::string(10, ' ') + " " + std::string(8, ' ') + " INFO  via thread B Connected");

  TMessageItem warning = Item(kAppMessageIndex, mtWarning, 45, "ORC time resetted");
  parts.Day = 8;
  parts.Second = 20;
  ASSERT_TRUE(TryEncodeDateTime(parts, warning.Time));
  EXPECT_EQ(warning.ItemToString(&info), "2026-03-08 14:05:20 WARN    ORC time resetted");
  TMessageItem secondWarning = warning;
  secondWarning.ViaThread = true;
  EXPECT_EQ(secondWarning.ItemToString(&warning), std::string(10, ' ') + " " + std::string(8, ' ') +
                                                      "       via thread   ORC time resetted");
}

// A notification list that records the count of every item it is handed.
class TRecordingNotifier final : public IMessageNotifier {
 public:
  // Called on every Add, merges included, so Counts shows the running count of a merged item.
  void NotifyMessage(TMessageItem& Item) override { Counts.push_back(Item.Count); }
  std::vector<int> Counts;
};

// FClock and FNotifier are declared before FList, so both exist when FList is built from them.
class MessageListTest : public ::testing::Test {
 protected:
  // Code and count of each item, oldest first.
  std::vector<std::pair<int, int>> CodesAndCounts() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& item : FList.Items()) out.emplace_back(item->Code, item->Count);
    return out;
  }

  TFakeClock FClock;
  TRecordingNotifier FNotifier;
  TMessageList FList{FClock, &FNotifier};
};

// A peer's text may carry terminal escapes; the list holds them harmless,
// and two such texts still merge.
TEST_F(MessageListTest, ControlBytesOfATextAreEscapedBeforeAnyoneSeesThem) {
  // Escaping happens before the duplicate check. Both texts become the same escaped text, so the
  // second add merges into a count of 2. The tab and DEL come out as \x09 and \x7f.
  FList.Add(Item(0, mtError, 21, "7F00: \x1b]0;owned\x07\x1b[2J\tend\x7f"));
  FList.Add(Item(0, mtError, 21, "7F00: \x1b]0;owned\x07\x1b[2J\tend\x7f"));
  ASSERT_EQ(FList.Items().size(), 1u);
  EXPECT_EQ(FList.Items().front()->Text, "7F00: \\x1b]0;owned\\x07\\x1b[2J\\x09end\\x7f");
  EXPECT_EQ(FList.Items().front()->Count, 2);
}

// Ten adds 5.9 s apart span 53.1 s, inside one minute, so all ten merge and the notifier sees
// counts 1 to 10.
TEST_F(MessageListTest, IdenticalErrorsWithinAMinuteMergeIntoOneCountedItem) {
  for (int i = 0; i < 10; ++i) {
    FList.Add(Item(0, mtError, 21, "Reading Report Failed"));
    FClock.Advance(5'900);
  }
  EXPECT_EQ(CodesAndCounts(), (std::vector<std::pair<int, int>>{{21, 10}}));
  const TDateTime lastTime = FList.Items().back()->Time;
  EXPECT_EQ(FNotifier.Counts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // 61 s after the last one: a new item.
  FClock.Advance(61'000 - 5'900);
  // The last merged add was 5.9 s + 55.1 s = 61 s ago, past the minute, so a new item starts at
  // count 1.
  FList.Add(Item(0, mtError, 21, "Reading Report Failed"));
  EXPECT_EQ(CodesAndCounts(), (std::vector<std::pair<int, int>>{{21, 10}, {21, 1}}));
  EXPECT_EQ(FList.Items().front()->Time, lastTime) << "the merged item carries the newest time";
}

// Warnings and ordinary infos never merge. Infos 23 and 32760 do, and errors merge only within the
// same session. The two 32756 errors merge despite different texts, and the merged item keeps the
// newer text.
TEST_F(MessageListTest, OnlyErrorsAndTheTwoRecoveryInfosMerge) {
  const TMessageItem adds[] = {
      Item(0, mtWarning, 45, "ORC time resetted"),
      Item(0, mtWarning, 45, "ORC time resetted"),
      Item(0, mtInfo, 13, "Mode changed"),
      Item(0, mtInfo, 13, "Mode changed"),
      Item(0, mtInfo, 23, "running again"),
      Item(0, mtInfo, 23, "running again"),
      Item(0, mtInfo, 32760, "Reference Ok"),
      Item(0, mtInfo, 32760, "Reference Ok"),
      Item(1, mtError, 21, "Reading Report Failed"),  // another session
      Item(0, mtError, 21, "Reading Report Failed"),
      Item(0, mtError, 32756, "FPGA 1"),
      Item(0, mtError, 32756, "FPGA 2"),
  };
  for (const TMessageItem& item : adds) FList.Add(item);
  EXPECT_EQ(
      CodesAndCounts(),
      (std::vector<std::pair<int, int>>{
          {45, 1}, {45, 1}, {13, 1}, {13, 1}, {23, 2}, {32760, 2}, {21, 1}, {21, 1}, {32756, 2}}));
  EXPECT_EQ(FList.Items().back()->Text, "FPGA 2");
}

TEST_F(MessageListTest, ReferenceInvalidDeletesTheSessionsRecentPLLUnlockedItems) {
  FList.Add(Item(0, mtError, kMsgPLLUnlocked, "PLL unlocked old"));
  FClock.Advance(1'000);
  FList.Add(Item(0, mtError, 42, "interrupted old: Data transfer interrupted"));
  FClock.Advance(4'500);
  FList.Add(Item(1, mtError, kMsgPLLUnlocked, "PLL unlocked B"));
  FList.Add(Item(0, mtError, kMsgPLLUnlocked, "PLL unlocked"));
  FList.Add(Item(0, mtInfo, 71, "Data transfer interrupted"));
  FList.Add(Item(0, mtWarning, 41, "Clock Supervisor Warning"));
  FClock.Advance(4'000);
  // The invalid reference of session 0 drops that session's PLL-unlocked item and info 71, both
  // added 4 s earlier. The PLL-unlocked item added 9.5 s earlier stays. Session 1's item, the code
  // 42 error and the warning stay too.
  FList.Add(Item(0, mtError, kMsgRefClockInvalid, "10MHz Reference Invalid"));

  std::vector<std::string> texts;
  for (const auto& item : FList.Items()) texts.push_back(item->Text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "PLL unlocked old", "interrupted old: Data transfer interrupted",
                       "PLL unlocked B", "Clock Supervisor Warning", "10MHz Reference Invalid"}));
}

TEST_F(MessageListTest, AgesComeFromTheMonotonicClockNotFromLocalTime) {
  FList.Add(Item(0, mtError, 21, "Reading Report Failed"));
  FClock.Advance(61'000);
  // Local time set back an hour, as at the end of daylight-saving time.
  FClock.SetUtc(DateTimeFromUnixMs(DateTimeToUnixMs(FClock.NowUtc()) - 3'600'000));
  FList.Add(Item(0, mtError, 21, "Reading Report Failed"));
  EXPECT_EQ(CodesAndCounts(), (std::vector<std::pair<int, int>>{{21, 1}, {21, 1}}));
}

TEST_F(MessageListTest, WorkerThreadAddsRaiseTheUpdateFlagOfTheirKind) {
  // Adds from the main thread raise neither flag.
  FList.Add(Item(0, mtError, 21, "main thread"));
  EXPECT_FALSE(FList.TakeUpdateNeeded());
  EXPECT_FALSE(FList.TakeUpdateInfoNeeded());

  TMessageItem info = Item(0, mtInfo, 71, "Connected");
  info.ViaThread = true;
  // An info added via the thread raises only the info flag, and taking a flag clears it.
  FList.Add(info);
  EXPECT_FALSE(FList.TakeUpdateNeeded());
  EXPECT_TRUE(FList.TakeUpdateInfoNeeded());
  EXPECT_FALSE(FList.TakeUpdateInfoNeeded()) << "read and cleared";

  TMessageItem warning = Item(0, mtWarning, 45, "ORC time resetted");
  warning.ViaThread = true;
  // A warning added via the thread raises the general flag, not the info flag.
  FList.Add(warning);
  EXPECT_TRUE(FList.TakeUpdateNeeded());
  EXPECT_FALSE(FList.TakeUpdateInfoNeeded());
  EXPECT_TRUE(FList.Items().back()->ViaThread);
}

}  // namespace
}  // namespace orb
