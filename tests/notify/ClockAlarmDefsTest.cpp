/*
 * Tests the frequency supervision of clock channels on a fake clock. Channels are switched on
 * through their Alarm or RefAlarm flags, and each report is a vector of frequencies, one per
 * channel in order, handed to CheckFrequencies. That call fills a warning text and an ended text,
 * which the helpers join as "warning|ended". A warning appears on the fifth out-of-range report in
 * a row, ends after as many good reports, and is held back while the idle time runs. Copying
 * definitions resets the supervision, and settings are read back from both the current one-value
 * layout and the older per-field layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "notify/ClockAlarmDefs.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

// The frequency each test treats as in range for a channel that keeps its default definition; a
// report of 0 fills an unwatched slot.
constexpr double kNominal = 10'000'000.0;
// Shows that not a number counts as out of range (above) for the reference clock, while
// CheckFrequency still reports it as false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ClockAlarmDefsTest : public ::testing::Test {
 protected:
  void Enable(int channel, bool alarm, bool refAlarm) {
    TClockAlarmItem* item = FDefs.GetDefinition(channel);
    item->Alarm = alarm;
    item->RefAlarm = refAlarm;
  }

  // One report; returns "warning|ended".
  std::string Report(const std::vector<double>& frequencies) {
    std::string alarm;
    std::string ended;
    FDefs.CheckFrequencies(frequencies, alarm, ended);
    return alarm + "|" + ended;
  }

  // The reports 1.. that gave a non-empty result, as "n:warning|ended".
  std::vector<std::string> Run(const std::vector<std::vector<double>>& reports) {
    std::vector<std::string> events;
    for (size_t i = 0; i < reports.size(); ++i) {
      const std::string result = Report(reports[i]);
      if (result != "|") events.push_back(std::to_string(i + 1) + ":" + result);
    }
    return events;
  }

  TFakeClock FClock;
  TClockAlarmDefs FDefs{FClock};
};

std::vector<std::vector<double>> Repeat(const std::vector<double>& report, int times) {
  return std::vector<std::vector<double>>(static_cast<size_t>(times), report);
}

std::vector<std::vector<double>> Then(std::vector<std::vector<double>> first,
                                      const std::vector<std::vector<double>>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(ClockAlarmDefsTest, ChannelWarnsAfterTheRepeatCountOnceAndEndsAfterAsManyGoodReports) {
  Enable(3, true, false);
  const std::vector<double> off = {kNominal, 0, kNominal + 0.002};  // channels 1, 2 not watched
  const std::vector<double> good = {kNominal, 0, kNominal};
  // Reports 1 to 9 are off, so the warning comes at 5. Reports 10 to 14 are good, so it ends at
  // 14. Reports 15 to 19 are off again, but they fall inside the idle time and produce nothing.
  EXPECT_EQ(Run(Then(Then(Repeat(off, 9), Repeat(good, 5)), Repeat(off, 5))),
            (std::vector<std::string>{"5:Frequency warning on channel 3|", "14:|Frequency ok on channel 3"}));
  // The second episode came within the idle time: no new warning until it is over.
  FClock.Advance(5 * 60'000);
  // After five minutes on the clock, the off count already reached in reports 15 to 19 gives the
  // warning at once.
  EXPECT_EQ(Report(off), "Frequency warning on channel 3|");
}

TEST_F(ClockAlarmDefsTest, ScenarioTable) {
  struct TCase {
    const char* name;
    std::vector<std::pair<int, std::pair<bool, bool>>> enabled;  // channel, (alarm, refAlarm)
    std::vector<double> report;
    std::string expectedAtFifth;
  };
  const double high = kNominal + 1;
  const double low = kNominal - 1;
  // Each case runs four silent reports and then a fifth. A reference warning needs every RefAlarm
  // channel present in the report to be high, and a channel with Alarm set appends "-> Reference
  // clock warning" to its own text.
  const TCase cases[] = {
      {"two channels, one text", {{1, {true, false}}, {2, {true, false}}}, {high, low},
       "Frequency warning on channel 1, 2|"},
      {"three reference channels all high",
       {{1, {true, true}}, {2, {false, true}}, {3, {false, true}}}, {high, high, high},
       "Frequency warning on channel 1 -> Reference clock warning|"},
      {"one reference channel low instead", {{1, {false, true}}, {2, {false, true}}, {3, {false, true}}},
       {high, low, high}, "|"},
      {"a single reference channel", {{1, {true, true}}}, {high}, "Frequency warning on channel 1|"},
      {"a reference channel beyond the report does not block", {{1, {false, true}}, {2, {false, true}}, {9, {false, true}}},
       {high, high}, "Reference clock warning|"},
      {"not a number is out of range, above", {{1, {true, true}}, {2, {false, true}}}, {kNaN, high},
       "Frequency warning on channel 1 -> Reference clock warning|"},
      {"a disabled channel is not checked", {{2, {true, false}}}, {high, kNominal}, "|"},
      {"within the margin", {{1, {true, false}}}, {kNominal + 0.001}, "|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses a fresh set of definitions per case, so no count or idle time carries over between
    // cases.
    TClockAlarmDefs defs(FClock);
    for (const auto& [channel, switches] : c.enabled) {
      defs.GetDefinition(channel)->Alarm = switches.first;
      defs.GetDefinition(channel)->RefAlarm = switches.second;
    }
    std::string alarm;
    std::string ended;
    for (int i = 0; i < 4; ++i) {
      defs.CheckFrequencies(c.report, alarm, ended);
      EXPECT_EQ(alarm + ended, "");
    }
    defs.CheckFrequencies(c.report, alarm, ended);
    EXPECT_EQ(alarm + "|" + ended, c.expectedAtFifth);
  }
}

// When all reference channels are high, the warning names the reference clock rather than the
// channels. It ends after five good reports, here at report 10.
TEST_F(ClockAlarmDefsTest, ReferenceClockEndsAndCheckFrequencyMarksOnlyRealValues) {
  Enable(1, false, true);
  Enable(2, false, true);
  const std::vector<double> high = {kNominal + 1, kNominal + 1};
  const std::vector<double> good = {kNominal, kNominal};
  EXPECT_EQ(Run(Then(Repeat(high, 5), Repeat(good, 5))),
            (std::vector<std::string>{"5:Reference clock warning|", "10:|Reference clock ok"}));

  // CheckFrequency is true only for an enabled channel with a real, nonzero value outside its
  // margin.
  EXPECT_TRUE(FDefs.CheckFrequency(1, kNominal + 1));
  EXPECT_FALSE(FDefs.CheckFrequency(1, kNominal));
  EXPECT_FALSE(FDefs.CheckFrequency(1, kNaN));
  EXPECT_FALSE(FDefs.CheckFrequency(1, 0));
  EXPECT_FALSE(FDefs.CheckFrequency(3, kNominal + 1));  // not enabled
  EXPECT_FALSE(FDefs.CheckFrequency(25, kNominal + 1));
}

TEST_F(ClockAlarmDefsTest, CopyRestartsTheSupervisionAndTellsAChange) {
  Enable(1, true, false);
  const std::vector<double> off = {kNominal + 1};
  Run(Repeat(off, 5));
  TClockAlarmDefs copy(FClock);
  // CopyTo returns whether anything in the target changed; the second copy finds nothing new.
  EXPECT_TRUE(FDefs.CopyTo(copy));
  EXPECT_FALSE(FDefs.CopyTo(copy));
  // The copy and, after copying back, the original start from good.
  EXPECT_TRUE(copy.GetDefinition(1)->IsGood);
  // Copying back resets the original's counts too, so five more off reports are needed before the
  // next warning.
  EXPECT_FALSE(copy.CopyTo(FDefs));
  EXPECT_EQ(Run(Repeat(off, 5)), (std::vector<std::string>{"5:Frequency warning on channel 1|"}));
}

TEST_F(ClockAlarmDefsTest, SettingsRoundTripInBothLayouts) {
  TAppSettings settings;
  settings.SetFormatSettings(NumberFormat::WithDecimalSeparator(','));
  Enable(2, true, false);
  Enable(4, false, true);
  FDefs.GetDefinition(2)->Frequence = 5'000'000.5;
  FDefs.GetDefinition(2)->Epsilon = 0.25;
  FDefs.SetRepeatCount(7);
  FDefs.SetIdleTime(0);
  FDefs.SaveSettings(settings, "A_");
  // The current layout keeps frequency, epsilon, Alarm and RefAlarm in one value, with numbers
  // written using the settings' decimal separator.
  EXPECT_EQ(settings.GetValue("A_Alarm_Def2", ""), "5000000,5, 0,25, True, False");
  EXPECT_GE(settings.VersionFormat(), 2);

  // Read back with the other separator, as a file moved between machines.
  settings.SetFormatSettings(NumberFormat::WithDecimalSeparator('.'));
  TClockAlarmDefs read(FClock);
  // Reading with '.' still gets 5000000.5 and 0.25 back, so the comma-written numbers are not tied
  // to the active separator.
  read.ReadSettings(settings, "A_");
  EXPECT_EQ(read.GetDefinition(2)->Frequence, 5'000'000.5);
  EXPECT_EQ(read.GetDefinition(2)->Epsilon, 0.25);
  EXPECT_TRUE(read.GetDefinition(2)->Alarm);
  EXPECT_TRUE(read.GetDefinition(4)->RefAlarm);
  EXPECT_FALSE(read.GetDefinition(1)->Enabled());
  EXPECT_EQ(read.RepeatCount(), 7);
  EXPECT_EQ(read.IdleTime(), 0);

  TAppSettings old;
  old.SetText("INI_Version=1\nB_Alarm_Def3_Freq=1000000\nB_Alarm_Def3_Alarm=True\nB_Alarm_Repeat=0\n"
              "C_Alarm_Def1=5, 1\n");
  // Takes the format version from the text, INI_Version=1, so the B_ keys are read in the old
  // per-field layout.
  old.GetVersionFormat();
  TClockAlarmDefs fromOld(FClock);
  fromOld.ReadSettings(old, "B_");
  EXPECT_EQ(fromOld.GetDefinition(3)->Frequence, 1'000'000.0);
  EXPECT_EQ(fromOld.GetDefinition(3)->Epsilon, TClockAlarmItem::kDefaultEpsilon);
  EXPECT_TRUE(fromOld.GetDefinition(3)->Alarm);
  EXPECT_EQ(fromOld.RepeatCount(), 1);  // 0 would end a warning at every good report

  // With version 2 the two-field C_ entry is read in the current layout. It leaves channel 1 with
  // the default frequency and Alarm cleared, even though Alarm was set beforehand.
  old.SetVersionFormat(2);
  TClockAlarmDefs shortDef(FClock);
  shortDef.GetDefinition(1)->Alarm = true;
  shortDef.ReadSettings(old, "C_");
  EXPECT_EQ(shortDef.GetDefinition(1)->Frequence, TClockAlarmItem::kDefaultFrequence);
  EXPECT_FALSE(shortDef.GetDefinition(1)->Alarm);
}

}  // namespace
}  // namespace orb
