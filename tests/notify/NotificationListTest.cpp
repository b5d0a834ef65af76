/*
 * Tests the notification list: how mail rules pick messages, how once rules mail each source and
 * code pair a single time before switching themselves off, what a mail carries, which messages
 * make pop-up entries, and how the list reads, converts and saves its settings. The fixture
 * connects the list to a captured mail queue and a sender name. It sets up three enabled sessions,
 * A, B and C, where B carries the extra text "Maser", and records every pop-up entry the list
 * hands to its callback. A fake clock fixes the time stamp, so the expected mail bodies can be
 * written out exactly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "notify/NotificationList.h"
#include "platform/Clock.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

// Keeps each message the list sends, so a test can count and inspect the mails without any
// delivery taking place.
class TCapturedMail final : public IEMailQueue {
 public:
  void Send(TEMailMessage message) override { Sent.push_back(std::move(message)); }
  std::vector<TEMailMessage> Sent;
};

// The source is a session index into the fixture's list (0 is A, 1 is B, 2 is C), or -2 for the
// logger, as the stamps in the mail test show.
TMessageItem Message(TMsgType type, int source, int code, std::string text = "text") {
  TMessageItem item;
  item.MsgType = type;
  item.sIndex = source;
  item.Code = code;
  item.Text = std::move(text);
  return item;
}

// Every rule gets the same address and the subject "lab alarm", which the mail test expects to see
// unchanged in a mail.
std::shared_ptr<TNotification> Rule(TNotifyType notify, TNotifyClass notifyClass, int source,
                                    std::vector<int> codes) {
  auto n = std::make_shared<TNotification>();
  n->Notify = notify;
  n->NotifyClass = notifyClass;
  n->SourceIndex = source;
  n->Codes = std::move(codes);
  n->EmailAddress = "ops@example.org";
  n->Subject = "lab alarm";
  return n;
}

class NotificationListTest : public ::testing::Test {
 protected:
  NotificationListTest() {
    FList.SetMailSender(&FMail);
    FList.SetSenderName("orb@example.org");
    // Each entry is an enabled flag, a name and an extra text. B's extra "Maser" ends up in the
    // mail stamp "Source B Maser".
    FList.UpdateSessionList({{true, "A", ""}, {true, "B", "Maser"}, {true, "C", ""}});
    // Records each entry the list wants shown, so tests can tell whether a message reached the
    // pop-up logic.
    FList.SetOnPopup([this](const std::shared_ptr<TNotification>& entry) { FShown.push_back(entry); });
  }

  // 2026-01-01 00:00:12.345 local time.
  TFakeClock FClock{DateTimeFromUnixMs(1'767'225'612'345)};
  TCapturedMail FMail;
  // FClock is declared before FList, so the clock already exists when the list is built with it.
  TNotificationList FList{FClock, "labhost"};
  std::vector<std::shared_ptr<TNotification>> FShown;
};

// Each case runs once with ntOnce and once with ntAlways, so a single message shows that matching
// by class, source and code does not depend on the notify type. For example, a {-1} rule takes
// warning 41 but refuses error 72, while a {-4} rule takes 72.
TEST_F(NotificationListTest, MailRulesMatchByClassSourceAndCode) {
  struct TCase {
    const char* name;
    TNotifyClass notifyClass;
    int ruleSource;
    std::vector<int> codes;
    TMessageItem message;
    bool mailed;
  };
  const TCase cases[] = {
      {"all errors and warnings take a table warning", ncErrorWarning, -1, {-1}, Message(mtWarning, 1, 41), true},
      {"all errors and warnings refuse a code of another table", ncErrorWarning, -1, {-1}, Message(mtError, 1, 72), false},
      {"all infos take an info code outside the table", ncInfo, -1, {-2}, Message(mtInfo, 0, 9999), true},
      {"all infos refuse an error", ncInfo, -1, {-2}, Message(mtError, 0, 92), false},
      {"a hardware code", ncHW, -1, {32767}, Message(mtError, 2, 32767), true},
      {"another hardware code", ncHW, -1, {32767}, Message(mtError, 2, 32766), false},
      {"all software errors", ncSW, -1, {-4}, Message(mtError, 0, 72), true},
      {"a rule of source B and a message of A", ncErrorWarning, 1, {-1}, Message(mtWarning, 0, 41), false},
      {"a rule of source B and a message of B", ncErrorWarning, 1, {43, 41}, Message(mtWarning, 1, 41), true},
      {"a logger rule", ncSW, -2, {-4}, Message(mtError, -2, 51), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const TNotifyType notify : {ntOnce, ntAlways}) {
      // The list and the mailbox are emptied before every run, so a rule or a mail left over from
      // an earlier case cannot change the count.
      FList.Clear();
      FMail.Sent.clear();
      FList.Add(Rule(notify, c.notifyClass, c.ruleSource, c.codes));
      FList.NotifyMessage(c.message);
      EXPECT_EQ(FMail.Sent.size(), c.mailed ? 1u : 0u) << NotifyTypeName(notify);
    }
  }
}

// A once rule has to mail a given source and code pair only the first time it is seen, and it
// switches off only after every pair it covers has been mailed.
TEST_F(NotificationListTest, OnceRulesMailEachPairOnceAndSwitchOffWhenComplete) {
  struct TStep {
    int source;
    int code;
    bool mailed;
    bool enabledAfter;
  };
  struct TCase {
    const char* name;
    TNotifyClass notifyClass;
    int ruleSource;
    std::vector<int> codes;
    std::vector<TStep> steps;
  };
  // Every code of a class, mailed once for one source.
  const auto everyCode = [](TNotifyClass notifyClass, int source) {
    std::vector<TStep> steps;
    const auto table = MessageCatalogue(notifyClass);
    // Catalogue entry 0 is skipped. Each later code is expected to mail, and the rule stays on
    // until the last one: for a table of size 4, the entries 1, 2 and 3 give enabledAfter true,
    // true, false.
    for (size_t i = 1; i < table.size(); ++i) steps.push_back({source, table[i].Code, true, i + 1 < table.size()});
    return steps;
  };
  std::vector<TStep> allSessionsAllCodes;
  for (int source = 0; source < 3; ++source) {
    for (TStep step : everyCode(ncErrorWarning, source)) {
      // With all sources, the rule may only switch off after the last code of source C, index 2.
      // Steps for A and B are therefore forced to leave it on.
      step.enabledAfter = !(source == 2 && !step.enabledAfter);
      allSessionsAllCodes.push_back(step);
    }
  }
  std::vector<TStep> oneSourceAllCodes = everyCode(ncHW, 1);
  // A pair that was already mailed is inserted after the first step. It must send nothing and
  // leave the rule on.
  oneSourceAllCodes.insert(oneSourceAllCodes.begin() + 1, {1, 32767, false, true});  // a pair again
  const TCase cases[] = {
      {"source B, code 41", ncErrorWarning, 1, {41}, {{1, 41, true, false}, {1, 41, false, false}}},
      {"all sources, code 41", ncErrorWarning, -1, {41},
       {{0, 41, true, true}, {0, 41, false, true}, {1, 41, true, true}, {2, 41, true, false}}},
      {"source B, all hardware codes", ncHW, 1, {-3}, oneSourceAllCodes},
      {"all sources, all errors and warnings", ncErrorWarning, -1, {-1}, allSessionsAllCodes},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    FList.Clear();
    auto rule = Rule(ntOnce, c.notifyClass, c.ruleSource, c.codes);
    FList.Add(rule);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const TStep& step = c.steps[i];
      SCOPED_TRACE(i);
      FMail.Sent.clear();
      // The message type comes from the class's first catalogue entry. Code 41 is sent as a
      // warning instead, since the cases with code 41 use the error-and-warning class.
      const TMsgType type = MessageCatalogue(c.notifyClass)[1].MsgType;
      FList.NotifyMessage(Message(step.code == 41 ? mtWarning : type, step.source, step.code));
      EXPECT_EQ(FMail.Sent.size(), step.mailed ? 1u : 0u);
      // `rule` is the same shared object the list holds, so its flag shows when the list has
      // switched the rule off.
      EXPECT_EQ(rule->enabled, step.enabledAfter);
    }
  }
}

TEST_F(NotificationListTest, AlwaysRulesMailEveryRepeat) {
  // An always rule is never switched off by mailing, so three equal messages give three mails.
  FList.Add(Rule(ntAlways, ncInfo, -1, {-2}));
  for (int i = 0; i < 3; ++i) FList.NotifyMessage(Message(mtInfo, 0, 13));
  EXPECT_EQ(FMail.Sent.size(), 3u);
}

TEST_F(NotificationListTest, MailsCarryTheMessageTheLinesAndTheStamp) {
  auto custom = Rule(ntAlways, ncErrorWarning, -1, {-1});
  custom->Lines = {"check the maser", "room 2"};
  FList.Add(custom);
  auto byDefault = Rule(ntAlways, ncHW, -1, {-3});
  byDefault->Subject = std::string(kDefaultNotificationSubject);
  FList.Add(byDefault);

  // The stamp shows the code in decimal and in hex: 32546 is 0x7F22.
  FList.NotifyMessage(Message(mtWarning, 1, 32546, "7F22: ; Count Failure"));
  // Source -2 is named "Logger" in the stamp. The default subject becomes host, source and text,
  // and the CR and LF each turn into a space, so "PLL\r\nBcc:" stays on a single subject line.
  FList.NotifyMessage(Message(mtError, -2, 32767, "PLL\r\nBcc: evil@example.org"));
  ASSERT_EQ(FMail.Sent.size(), 2u);

  const TEMailMessage& first = FMail.Sent[0];
  EXPECT_EQ(first.Sender, "orb@example.org");
  EXPECT_EQ(first.Recipients, std::vector<std::string>{"ops@example.org"});
  EXPECT_EQ(first.Subject, "lab alarm");
  // The body holds the message text, then the rule's own lines, then the stamp with the clock's
  // time in milliseconds and the source's name and extra text.
  EXPECT_EQ(first.Body, (std::vector<std::string>{
                            "7F22: ; Count Failure", "check the maser", "room 2",
                            "2026-01-01 00:00:12.345 Notification(32546=0x7F22) Source B Maser"}));

  const TEMailMessage& second = FMail.Sent[1];
  EXPECT_EQ(second.Subject, "labhost Logger PLL  Bcc: evil@example.org");
  EXPECT_EQ(second.Body.back(), "2026-01-01 00:00:12.345 Notification(32767=0x7FFF) Logger");

  FMail.Sent.clear();
  FList.NotifyMessage(Message(mtWarning, 0, 17));
  ASSERT_EQ(FMail.Sent.size(), 1u);
  // Source A has an empty extra text, so its stamp ends right after the name.
  EXPECT_EQ(FMail.Sent[0].Body.back(), "2026-01-01 00:00:12.345 Notification(17=0x11) Source A");
}

TEST_F(NotificationListTest, ABadAddressEndsTheMailLoopWithoutLosingTheMessage) {
  auto bad = Rule(ntAlways, ncErrorWarning, -1, {-1});
  // An address with a line break in it makes the list send no mail at all. The message is still
  // passed on to the pop-up logic, as the count below shows.
  bad->EmailAddress = "ops@example.org\r\nRCPT TO:<x@y>";
  FList.Add(bad);
  FList.NotifyMessage(Message(mtError, 0, 92));
  EXPECT_TRUE(FMail.Sent.empty());
  EXPECT_EQ(FShown.size(), 1u);  // the pop-up logic ran all the same
}

// Every error and every warning makes an entry, but among the warnings only 41 makes an enabled
// one. Info 23 makes an enabled entry and other infos make none. NotifyMessage returns true
// exactly when the entry is shown.
TEST_F(NotificationListTest, PopupEntriesFollowTypeAndCode) {
  struct TCase {
    const char* name;
    TMessageItem message;
    bool entry;
    bool enabled;
  };
  const TCase cases[] = {
      {"every error", Message(mtError, 0, 72), true, true},
      {"a clock warning", Message(mtWarning, 1, 41), true, true},
      {"another warning", Message(mtWarning, 1, 45), true, false},
      {"a running-again info", Message(mtInfo, 2, 23), true, true},
      {"another info", Message(mtInfo, 2, 13), false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    FList.Clear();
    FShown.clear();
    const bool shown = FList.NotifyMessage(c.message);
    ASSERT_EQ(FList.Count(), c.entry ? 1 : 0);
    EXPECT_EQ(shown, c.enabled);
    EXPECT_EQ(FShown.size(), c.enabled ? 1u : 0u);
    if (!c.entry) continue;
    const auto entry = FList.GetItem(0);
    EXPECT_EQ(entry->Notify, ntBig);
    EXPECT_EQ(entry->enabled, c.enabled);
    EXPECT_EQ(entry->Lines, std::vector<std::string>{c.message.Text});
  }
}

TEST_F(NotificationListTest, ARepeatedPopupUpdatesItsEntryAndKeepsItSwitchedOff) {
  FList.NotifyMessage(Message(mtError, 0, 72, "first"));
  // The same code from another source gets its own entry, which is why the list holds two entries.
  FList.NotifyMessage(Message(mtError, 1, 72, "other source"));
  const auto entry = FShown.front();
  entry->enabled = false;  // "Don't Show This Message Again"
  FShown.clear();

  // The same source and code returns false while that entry is switched off. The entry's lines are
  // replaced by the new text, and no new entry is created.
  EXPECT_FALSE(FList.NotifyMessage(Message(mtError, 0, 72, "second")));
  EXPECT_TRUE(FShown.empty());
  ASSERT_EQ(FList.Count(), 2);
  // The window that showed the entry still holds the same, updated entry.
  EXPECT_EQ(FList.GetItem(1), entry);
  EXPECT_EQ(entry->Lines, std::vector<std::string>{"second"});

  // A new code makes a new entry, which is enabled and shown.
  EXPECT_TRUE(FList.NotifyMessage(Message(mtError, 0, 76, "another code")));
}

TEST_F(NotificationListTest, SettingsRoundTripKeepsRulesAndSwitchedOffPopups) {
  auto rule = Rule(ntOnce, ncErrorWarning, 1, {41, 43});
  rule->EmailAddress = "ops@example.org, lab@example.org";
  rule->Subject = "Clock, lab 2";
  rule->Lines = {"first line", "second line"};
  FList.Add(rule);
  FList.Add(Rule(ntAlways, ncInfo, -1, {-2}));
  // Entries 0 and 1 are rules, and the three pop-up entries become 2, 3 and 4. Only the
  // switched-off error and the warning are saved, so the list read back holds four entries.
  FList.NotifyMessage(Message(mtError, 0, 72));     // enabled error pop-up: not saved
  FList.NotifyMessage(Message(mtError, 0, 76));     // switched off below: saved
  FList.NotifyMessage(Message(mtWarning, 2, 45));   // warning pop-up: saved
  FList.GetItem(3)->enabled = false;

  TAppSettings settings;
  FList.SaveSettings(settings);
  EXPECT_GE(settings.VersionFormat(), 2);

  TNotificationList read(FClock, "labhost");
  read.UpdateSessionList({{true, "A", ""}, {true, "B", ""}, {true, "C", ""}});
  read.ReadSettings(settings);
  ASSERT_EQ(read.Count(), 4);
  // The address and the subject each contain a comma, and the rule still reads back to the same
  // ToString. ToString shows enabled, notify type, source, class, address, subject and codes.
  EXPECT_EQ(read.GetItem(0)->ToString(), rule->ToString());
  EXPECT_EQ(read.GetItem(0)->Text, "W - Clock Supervisor Warning...");
  EXPECT_EQ(read.GetItem(1)->ToString(), "True, Always, -1, Info, ops@example.org, lab alarm, -2");
  EXPECT_EQ(read.GetItem(2)->Codes, std::vector<int>{76});
  EXPECT_FALSE(read.GetItem(2)->enabled);
  EXPECT_EQ(read.GetItem(3)->BigMsgType, mtWarning);
  EXPECT_EQ(read.GetItem(3)->SourceIndex, 2);
}

// In the version 1 layout, notify 0 becomes Once and 1 becomes Always, and the codes -3 and -5
// become -1 and -2. The rule for source 5 and the rule without an address are dropped, leaving 3
// of 5. Of the codes 41, 43, 9999 and 17, only 41 and 43 are kept.
TEST_F(NotificationListTest, ReadingConvertsTheOldLayoutAndCleans) {
  TAppSettings settings;
  settings.SetText(
      "INI_Version=1\n"
      "Notification_Count=5\n"
      "Notification_1=True, 0, -1, 0, ops@example.org, old errors\n"
      "Notification_1_Codes=-3\n"
      "Notification_2=False, 1, 1, 0, ops@example.org, old infos\n"
      "Notification_2_Codes=-5\n"
      "Notification_3=True, 0, 5, 0, ops@example.org, gone source\n"
      "Notification_3_Codes=41\n"
      "Notification_4=True, 0, -1, 0, ops@example.org, cut codes\n"
      "Notification_4_Codes=41, 43, 9999, 17\n"
      "Notification_5=True, 0, -1, 0, , no address\n"
      "Notification_5_Codes=41\n");
  settings.GetVersionFormat();
  FList.ReadSettings(settings);
  ASSERT_EQ(FList.Count(), 3);
  EXPECT_EQ(FList.GetItem(0)->ToString(), "True, Once, -1, ErrorWarning, ops@example.org, old errors, -1");
  EXPECT_EQ(FList.GetItem(1)->ToString(), "False, Always, 1, Info, ops@example.org, old infos, -2");
  EXPECT_EQ(FList.GetItem(2)->Codes, (std::vector<int>{41, 43}));
}

// A stored rule that cannot be read is an error naming its key, so that the
// start-up stops and the rule is mended instead of dropped by the next save.
TEST_F(NotificationListTest, ARuleThatCannotBeReadIsAnErrorNamingItsKey) {
  // Each value breaks a single field: too few fields, a bad flag, an unknown notify type, a source
  // that is no number, 7 in the fourth field, an unknown class, or a code that is no number.
  const struct {
    const char* value;
    const char* codes;
    const char* key;
  } cases[] = {
      {"garbage", "41", "Notification_1"},
      {"True, Once, -1", "41", "Notification_1"},
      {"Maybe, Once, -1, 0, ops@example.org, S, ErrorWarning", "41", "Notification_1"},
      {"True, Sometimes, -1, 0, ops@example.org, S, ErrorWarning", "41", "Notification_1"},
      {"True, Once, x, 0, ops@example.org, S, ErrorWarning", "41", "Notification_1"},
      {"True, Once, -1, 7, ops@example.org, S, ErrorWarning", "41", "Notification_1"},
      {"True, Once, -1, 0, ops@example.org, S, Nonsense", "41", "Notification_1"},
      {"True, Once, -1, 0, ops@example.org, S, ErrorWarning", "41, x", "Notification_1_Codes"},
  };
  for (const auto& c : cases) {
    TAppSettings settings;
    settings.SetText("INI_Version=2\nNotification_Count=1\nNotification_1=" + std::string(c.value) +
                     "\nNotification_1_Codes=" + c.codes + "\n");
    settings.GetVersionFormat();
    try {
      // Reading must throw. Reaching the next line means the broken value was accepted.
      FList.ReadSettings(settings);
      ADD_FAILURE() << "read: " << c.value << " / " << c.codes;
    } catch (const ESettingsValueError& error) {
      EXPECT_EQ(error.Key(), c.key) << c.value;
    }
  }
}

// A rule for a source that no session has any more is removed, while the rules for -1 and -2 stay.
// Removing C drops the rule for source 2, which leaves two rules.
TEST_F(NotificationListTest, SessionChangesDropRulesOfMissingSources) {
  FList.Add(Rule(ntOnce, ncErrorWarning, 2, {41}));
  FList.Add(Rule(ntOnce, ncErrorWarning, -2, {41}));
  FList.Add(Rule(ntOnce, ncErrorWarning, -1, {41}));
  FList.UpdateSessionList({{true, "A", ""}, {true, "B", ""}});
  EXPECT_EQ(FList.Count(), 2);
  EXPECT_EQ(FList.CountAllSessions(), 2);
  // A hole in the list (a removed session) is not a source either.
  FList.Add(Rule(ntOnce, ncErrorWarning, 1, {41}));
  // Session B is now a disabled hole at index 1. The new rule for source 1 is dropped, so the
  // count stays at two.
  FList.UpdateSessionList({{true, "A", ""}, {false, "", ""}, {true, "C", ""}});
  EXPECT_EQ(FList.Count(), 2);
}

}  // namespace
}  // namespace orb
