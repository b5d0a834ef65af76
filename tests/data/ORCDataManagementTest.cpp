/*
 * Exercises the report store reached through the fixture's Store: reports go in through
 * ExtractReport, ExtractData or ExtractRawData, and the tests read the results back through
 * getters for phase, residual, frequency, nominal frequency, phase differences and Allan counts.
 * Reports, errors and sampler notifications pass through the fixture, and the tests inspect what
 * it collected in Errors, Sampler and Store. Table-driven tests build a fresh test::TORCFixture
 * for each case, so one case's settings and stored reports can't leak into the next. Several tests
 * depend on the store's start-up order: the first report is only an origin, and the second gives
 * the first frequency.
 */
#include "data/ORC_DataManagement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "NbsReference.h"
#include "ORCTestSupport.h"

namespace orb {
namespace {

using test::DoubleReport;
using test::kDiff1s;
using test::kFreq1s;
using test::kPhase1s;
using test::PhaseReport;

// Fed as a frequency value to show that NaN is limited to the lower bound rather than stored.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fraction defaults to 0, so P(100) is exactly 100 whole periods.
Phase P(int64_t high, double low = 0) { return Phase{high, low}; }

class ORCData : public ::testing::Test, protected test::TORCFixture {
 protected:
  // Used after each report to see which reports the store actually kept.
  int Stored() const { return Store->GetNewCount(-1, hsNone); }
};

TEST_F(ORCData, StartUpTakesOriginThenAdoptsFirstFrequencyAsNominal) {
  // Report 1: origin, residual 0, frequency suppressed.
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(1000, 0.25)})));
  // A single report has no step to measure, so its frequency reads 0.
  EXPECT_EQ(Store->GetFrequency(1), 0);
  EXPECT_TRUE(Store->GetPhaseRes(1).IsCleared());
  EXPECT_TRUE(std::isnan(Store->GetPhaseResPsAt(1, 0)));  // no nominal yet
  EXPECT_EQ(Store->ChannelCount(), 1);

  // Report 2: frequency from the step; it becomes the nominal, and the
  // origin is cleared.
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(10001000, 0.75)})));
  // The step from P(1000, 0.25) to P(10001000, 0.75) is 10000000.5 periods in the 1 s report, so
  // the frequency is 10000000.5 Hz.
  EXPECT_DOUBLE_EQ(Store->GetFrequency(1), 10000000.5);
  EXPECT_DOUBLE_EQ(Store->GetNomFreq(1), 10000000.5);
  // Only the adopted nominal is set; the user nominal stays 0 because SetNomFreq was never called.
  EXPECT_EQ(Store->GetNomFreqUser(1), 0);
  // The frequency equals the nominal it just became, so the relative offset is 0.
  EXPECT_EQ(Store->GetFrequencyRelative(1), 0);

  // Report 3 is the new origin, report 4 measures against it.
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(20001001, 0.25)})));
  EXPECT_TRUE(Store->GetPhaseRes(1).IsCleared());
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(30001001, 0.85)})));
  // The origin is 20001001.25 and the next phase is 30001001.85, a step of 10000000.6 against a
  // nominal of 10000000.5, so the residual is 0.1 periods.
  EXPECT_NEAR(Store->GetPhaseRes(1).ToDouble(), 0.1, 1e-9);
  // Periods become time by dividing by the nominal in Hz: 0.1 / 10000000.5 s, about 10 ns.
  EXPECT_NEAR(Store->GetPhaseResNs(1), 0.1 / 10000000.5 * 1e9, 1e-9);
  EXPECT_NEAR(Store->GetPhaseResPsAt(1, 3), 0.1 / 10000000.5 * 1e12, 1e-6);
  EXPECT_EQ(Stored(), 4);
  // Index 2 returns the third report's phase, so the index counts stored reports from 0.
  EXPECT_EQ(Store->GetPhaseDLL(1, 2), P(20001001, 0.25));
}

TEST_F(ORCData, FrequencyIsClampedOnPlainChannelsOnly) {
  // Each case feeds a constant step per report and names the frequency it expects after limiting.
  const struct {
    const char* name;
    double step;  // periods per 1 s report
    bool highResolution;
    double expected;  // Hz
  } cases[] = {
      {"in range", 10000000.5, false, 10000000.5},
      {"below 4 kHz", 3999, false, 4000},
      {"above 131.072 MHz", 2e8, false, 131072000},
      {"backwards", -5, false, 4000},
      // Counts a 10 MHz intermediate frequency, mapped to its 3999 Hz input.
      {"high-resolution channel", 10e6, true, 3999},
  };
  // A fresh fixture per case keeps the high-resolution setting of one case from reaching the plain
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TORCFixture f;
    if (c.highResolution) {
      TOHRSettings settings;
      // Marks channel 0 as high-resolution with a 3999 Hz input, so its measured frequency is
      // mapped to that input instead of being limited.
      settings.OHRChannels[0] = TOHRSetting{3999, 0, 2.0L, true};
      f.Store->AddOHRData(settings);
    }
    Phase phase = P(100);
    // The phase advances by c.step per report, and the first report alone would give no frequency.
    f.FeedPhases(2, phase, c.step);
    EXPECT_DOUBLE_EQ(f.Store->GetFrequency(1), c.expected);
  }
  // Frequency reports are limited too; NaN becomes the lower limit.
  Store->ExtractReport(DoubleReport(kFreq1s, {kNaN, 3999, 5e8, 10e6}));
  EXPECT_EQ(Store->GetFrequency(1), 4000);
  EXPECT_EQ(Store->GetFrequency(2), 4000);
  EXPECT_EQ(Store->GetFrequency(3), 131072000);
  EXPECT_EQ(Store->GetFrequency(4), 10e6);
}

TEST_F(ORCData, ResidualAndFrequencyStayExactAtLargePhases) {
  // 10 MHz for about 12 days: 10^13 whole periods. A double would lose
  // about 2e-3 periods (200 ps) here.
  Store->SetNomFreq(1, 10e6);
  // Residuals are in picoseconds; at 10 MHz, 1.5 ps is 1.5e-12 * 10e6 = 1.5e-5 periods added to
  // the phase.
  const double residualPs[] = {0, 1.5, -2.25, 3.0};
  for (int n = 0; n < 4; ++n) {
    // Whole-period steps are exactly 10^7 per report, so only the added fraction can show up as a
    // residual.
    const Phase phase = Phase::Add(P(10'000'000'000'000 + int64_t{10'000'000} * n, 0.125),
                                   Phase{0, residualPs[n] * 1e-12 * 10e6});
    ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {phase})));
    // GetPhaseResNs * 1000 converts the residual to picoseconds so it can be compared with the
    // table.
    EXPECT_NEAR(Store->GetPhaseResNs(1) * 1000, residualPs[n], 1e-4) << n;
  }
  // (3.0 - -2.25) ps over 1 s at 10 MHz.
  EXPECT_NEAR(Store->GetFrequency(1), 10e6 + 5.25e-12 * 10e6, 1e-7);
  // The relative frequency is (f - nominal) / nominal, which is 5.25e-12 here.
  EXPECT_NEAR(Store->GetFrequencyRelative(1), 5.25e-12, 1e-15);
}

TEST_F(ORCData, TextLinesGiveOneChannelPer27Characters) {
  Store->SetNomFreq(1, 10e6);
  // Right-aligns a value in a 27-character field: one blank, then a width of 26.
  auto field = [](const std::string& value) {
    return " " + std::string(26 - value.size(), ' ') + value;
  };
  // A four-character header, then one field per channel; "7,25" shows that a comma is accepted as
  // the decimal separator.
  const std::string line = "0900" + field("100.123456789") + field("-0.5") + field("7,25");
  ASSERT_TRUE(Store->ExtractData(line, 1000));
  EXPECT_EQ(Store->ChannelCount(), 3);
  EXPECT_EQ(Store->GetPhase(1), P(100, 0.123456789));
  EXPECT_EQ(Store->GetPhase(2), P(0, -0.5));
  EXPECT_EQ(Store->GetPhase(3), P(7, 0.25));
  // Decimals are counted from the text, so "123456789" gives 9 and "25" gives 2.
  EXPECT_EQ(Store->GetPhaseDecimals(1), 9);
  EXPECT_EQ(Store->GetPhaseDecimals(3), 2);
  EXPECT_EQ(Store->Sync(), "0");  // the whole second was marked, then the report was stored

  // Frequency lines are in kHz, either decimal separator.
  ASSERT_TRUE(Store->ExtractData("2900" + field("10000,0005") + field("abc"), 1100));
  EXPECT_NEAR(Store->GetFrequency(1), 10000000.5, 1e-6);
  // "abc" reads as 0, which is then raised to the 4000 Hz lower limit.
  EXPECT_EQ(Store->GetFrequency(2), 4000);  // no number: 0, limited
}

// The record the source decoded from a line stands in for the store's own
// reading of a field only where the decoder's part is that field read the
// same way. The record here holds other values than the line, so each field
// shows which reading it got.
TEST(ORCDecodedLine, TheRecordStandsInOnlyForFieldsItReadTheWayTheStoreDoes) {
  // These fields start with ';' rather than a blank; the case that puts blanks in the separator
  // positions shows the record is then not used.
  const auto field = [](const std::string& value) {
    return ";" + std::string(26 - value.size(), ' ') + value;
  };
  // The record holds values unlike those in the line, so each channel's result shows which source
  // was read.
  const Phase fromRecord = P(9, 0.5);
  const std::string canonical = "0900" + field("100.123456789") + field("-0.5");
  const struct {
    const char* name;
    std::string line;
    TQM_ReportStruct record;
    std::array<bool, 2> takenFromRecord;
  } cases[] = {
      {"fixed-width fields",
       canonical,
       PhaseReport(kPhase1s, {fromRecord, fromRecord}),
       {true, true}},
      {"a tab before a value",
       "0900" + field("100.123456789") + field("\t-0.5"),
       PhaseReport(kPhase1s, {fromRecord, fromRecord}),
       {true, false}},
      {"a carriage return after the line",
       canonical + "\r",
       PhaseReport(kPhase1s, {fromRecord, fromRecord}),
       {false, false}},
      {"blanks in place of the separators",
       "0900 " + canonical.substr(5, 26) + " " + canonical.substr(32),
       PhaseReport(kPhase1s, {fromRecord, fromRecord}),
       {false, false}},
      {"a record of another channel count",
       canonical,
       PhaseReport(kPhase1s, {fromRecord}),
       {false, false}},
      {"a record of another header",
       canonical,
       PhaseReport(test::Header(1), {fromRecord, fromRecord}),
       {false, false}},
  };
  for (const auto& c : cases) {
    test::TORCFixture fixture;
    // The third argument is the decoded record the store may take in place of parsing a field
    // itself.
    ASSERT_TRUE(fixture.Store->ExtractData(c.line, 1000, &c.record)) << c.name;
    // A channel not taken from the record must hold the value parsed from the line.
    EXPECT_EQ(fixture.Store->GetPhase(1), c.takenFromRecord[0] ? fromRecord : P(100, 0.123456789))
        << c.name;
    EXPECT_EQ(fixture.Store->GetPhase(2), c.takenFromRecord[1] ? fromRecord : P(0, -0.5)) << c.name;
    // The decimals always come from the line.
    EXPECT_EQ(fixture.Store->GetPhaseDecimals(1), 9) << c.name;
    // "-0.5" has one decimal; the count comes from the line even when the value came from the
    // record.
    EXPECT_EQ(fixture.Store->GetPhaseDecimals(2), 1) << c.name;
  }
}

TEST_F(ORCData, MalformedReportsAreErrorsAndNotStored) {
  const std::string field(27, ' ');
  const struct {
    const char* name;
    std::function<bool(TORC_DataManagement&)> feed;
    std::string error;
  } cases[] = {
      {"short text line", [](auto& s) { return s.ExtractData("0900" + std::string(20, '1'), 1); },
       "31 Transfer error. Data lost: %11111111111111111111%"},
      {"header not hexadecimal",
       [](auto& s) { return s.ExtractData("09x0       1.5" + std::string(13, '0'), 1); },
       "31 Transfer error. Data lost: %09x0       1.50000000000000%"},
      {"phase text not a number",
       [](auto& s) { return s.ExtractData("0900" + std::string(22, ' ') + "1.5x", 1); },
       "31 Transfer error. Data lost: %" + std::string(22, ' ') + "1.5x%"},
      {"binary payload not whole values",
       [](auto& s) {
         TQM_ReportStruct report = PhaseReport(kPhase1s, {P(1), P(2)});
         // The raw block is copied out, its length field is changed, and it is put back to produce
         // a payload that isn't a whole number of values.
         TQM_ReportStructBase block = report.GetIntern();
         block[report_layout::kLength] = 20;  // one phase and 4 bytes
         report.SetIntern(block);
         return s.ExtractReport(report);
       },
       "31 Transfer error. Data lost: %"},
      {"short raw line", [](auto& s) { return s.ExtractRawData("6000  0001 0002", 1); },
       "31 Transfer error. Data lost: %  0001 0002%"},
      {"raw words not hexadecimal",
       [](auto& s) { return s.ExtractRawData("6000  0001 00g2 0003", 1); },
       "31 Transfer error. Data lost: %  0001 00g2 0003%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TORCFixture f;
    // Every malformed input must return false, raise exactly one error, and leave no channels or
    // stored reports behind.
    EXPECT_FALSE(c.feed(*f.Store));
    ASSERT_EQ(f.Errors.size(), 1u);
    // Only the prefix is compared, so anything after the expected text does not matter.
    EXPECT_EQ(f.Errors[0].substr(0, c.error.size()), c.error);
    EXPECT_EQ(f.Store->ChannelCount(), 0);
    EXPECT_EQ(f.Store->GetNewCount(-1, hsNone), 0);
  }
}

TEST_F(ORCData, OverlongReportsAreCutTo24Channels) {
  TQM_ReportStruct report;
  // 26 zero doubles of 8 bytes each is two channels over the 24-channel limit.
  report.SetDoublesRaw(kPhase1s, std::string(26 * 8, '\0'));
  ASSERT_TRUE(Store->ExtractReport(report));
  EXPECT_EQ(Store->ChannelCount(), 24);
  EXPECT_EQ(Errors,
            std::vector<std::string>{"31 Measurement data too long! Ignore last 2 channels!"});

  Errors.clear();
  std::string line = "0900";
  // 25 fields of 27 characters; the limit of 648 bytes is 24 * 27, so one field is cut.
  for (int k = 0; k < 25; ++k) line += std::string(24, ' ') + "1.5";
  ASSERT_TRUE(Store->ExtractData(line, 1));
  EXPECT_EQ(Errors,
            std::vector<std::string>{"31 Measurement data too long! Truncated to 648 Bytes!"});
}

TEST_F(ORCData, PllErrorDropsMismatchedReportsSilently) {
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(1), P(2)})));
  // With the PLL error set, a report whose channel count differs from the current 2 is dropped
  // without an error, and a matching report is still accepted.
  Store->SetPLLError(true);
  EXPECT_FALSE(Store->ExtractReport(PhaseReport(kPhase1s, {P(1), P(2), P(3)})));
  // This text line does not split into whole 27-character fields; it is still dropped silently
  // instead of raising the transfer error seen in the malformed-report test.
  EXPECT_FALSE(Store->ExtractData("0900" + std::string(30, '1'), 1));
  EXPECT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(11), P(12)})));
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Store->ChannelCount(), 2);
}

TEST_F(ORCData, PhaseDiffResetTakesNewZeroReferencesAndHoldsFrequency) {
  Phase a = P(1000), b = P(5000, 0.5);
  auto feed = [&](double stepA, double stepB) {
    // The step is split into whole periods and a fraction because Phase keeps the two parts apart.
    a = Phase::Add(a, Phase{static_cast<int64_t>(stepA), stepA - std::trunc(stepA)});
    b = Phase::Add(b, Phase{static_cast<int64_t>(stepB), stepB - std::trunc(stepB)});
    ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {a, b})));
  };
  feed(0, 0);  // zero references of the first report after the reset
  EXPECT_TRUE(Store->GetPhaseDiff(2).IsCleared());
  feed(10000, 10003);
  // Channel 2 advanced 10003 periods and channel 1 advanced 10000, so the difference against the
  // zero references is 3 periods; channel 1 is the reference and its pre-difference stays cleared.
  EXPECT_EQ(Store->GetPhaseDiff(2), P(3));
  EXPECT_EQ(Store->GetPhasePreDiff(2), P(3));
  EXPECT_TRUE(Store->GetPhasePreDiff(1).IsCleared());
  const double frequency = Store->GetFrequency(2);

  // After the reset, the next report provides the new zero references, so its difference is
  // cleared and its frequency is not taken from the 20000-period jump.
  Store->PhaseDiffResetted();
  feed(10000, 20000);
  EXPECT_TRUE(Store->GetPhaseDiff(2).IsCleared());
  EXPECT_EQ(Store->GetFrequency(2), frequency);  // held for this report
  EXPECT_FALSE(Store->IsPhaseDiffResetted());
  feed(10000, 10001.25);
  // Against the new references, 10001.25 - 10000 gives a difference of 1.25 periods, and the
  // 10001.25-period step over 1 s is the frequency.
  EXPECT_EQ(Store->GetPhaseDiff(2), P(1, 0.25));
  EXPECT_EQ(Store->GetFrequency(2), 10001.25);
}

TEST_F(ORCData, SwitchIntoPhaseModeDropsExactlyOneReport) {
  ASSERT_TRUE(Store->ExtractReport(DoubleReport(kFreq1s, {10e6})));
  // Switching from frequency mode to phase mode resets the store and sends the sampler a single
  // "3:" update.
  Store->SetNewHeader(kPhase1s);
  EXPECT_EQ(Sampler.Updates, std::vector<std::string>{"3:"});
  EXPECT_EQ(Stored(), 0);  // the header change reset the store
  EXPECT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(5)})));
  // The first phase report after the switch is only the origin, so nothing is stored yet.
  EXPECT_EQ(Stored(), 0);
  EXPECT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(6)})));
  EXPECT_EQ(Stored(), 1);
  EXPECT_EQ(Store->GetPhase(1), P(6));
}

TEST_F(ORCData, NominalFrequencySettings) {
  Phase phase = P(7);
  int step = 0;
  auto feed = [&] {
    // The step cycles through 10e6 + 10 * (step % 7); the first value is 10e6 + 10, which is
    // adopted as the nominal.
    for (int i = 0; i < 30; ++i) FeedPhases(1, phase, 10e6 + 10 * (++step % 7));
  };
  feed();
  const auto counts = Store->GetADEVCounts(amFreq);
  ASSERT_FALSE(counts.empty());

  Store->SetNomFreq(1, 0);                            // no value: nothing changes
  Store->SetNomFreq(30, 5);                           // no channel
  EXPECT_DOUBLE_EQ(Store->GetNomFreq(1), 10e6 + 10);  // the first frequency
  Store->SetNomFreq(1, 10e6);
  EXPECT_EQ(Store->GetNomFreqUser(1), 10e6);
  EXPECT_TRUE(Store->GetADEVCounts(amFreq).empty());  // a new nominal restarts Allan
  feed();
  const auto again = Store->GetADEVCounts(amFreq);
  Store->SetNomFreq(1, 10e6);  // the same value keeps the Allan data
  EXPECT_EQ(Store->GetADEVCounts(amFreq), again);

  // Inside an update the Allan reset waits for its end.
  Store->BeginUpdate();
  Store->SetNomFreq(1, 20e6);
  EXPECT_EQ(Store->GetADEVCounts(amFreq), again);
  Store->EndUpdate();
  EXPECT_TRUE(Store->GetADEVCounts(amFreq).empty());
}

TEST_F(ORCData, NbsThousandPointSetThroughTheStoreReproducesReferenceAdev) {
  // Phases of a 10 MHz channel whose relative frequency offset per 1 s
  // report is the NBS 1000-point set. Two leading reports start the store:
  // the origin (its frequency is suppressed) and a first frequency while the
  // Allan stores still wait for a residual.
  Store->SetNomFreq(1, 10e6);
  Phase phase = P(123456789, 0.5);
  auto next = [&](double relative) {
    Phase step;
    step.FromDouble(10e6 * (1 + relative));
    phase = Phase::Add(phase, step);
  };
  // The origin report, then a report whose frequency comes before the Allan stores have a
  // residual, so 0.3 never enters the statistics.
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {phase})));
  next(0.3);
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {phase})));
  for (const double y : test::Nbs1000()) {
    next(y);
    ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {phase})));
  }
  EXPECT_EQ(Store->GetADEVCounts(amFreq)[0], 999);
  const TDoubleArray adev = Store->GetAllanTextValues(amFreq, 1);
  // Allan text values run at factors 1, 2, 5, 10, 20, 50, 100, so factor 10 is at index 3 and
  // factor 100 is at index 6.
  const std::map<int64_t, int> tauIndex = {{1, 0}, {10, 3}, {100, 6}};  // 1, 2, 5, 10, ...
  for (const auto& c : test::kNbs1000Adev) {
    const int j = tauIndex.at(c.factor);
    // The tolerance is relative: one part in 10^6 of each reference deviation.
    EXPECT_NEAR(adev[j], c.adev, c.adev * 1e-6) << "m=" << c.factor;
  }
}

TEST_F(ORCData, DifferenceModesFeedThePhaseDifferenceAllanStore) {
  Store->SetNomFreq(1, 10e6);
  Store->SetNomFreq(2, 10e6);
  for (int i = 0; i < 10; ++i) {
    // (i * 7) % 5 cycles through 0, 2, 4, 1, 3, so channel 2 varies by up to 4e-5 periods.
    const double d = 1e-5 * ((i * 7) % 5);  // periods
    ASSERT_TRUE(Store->ExtractReport(DoubleReport(kDiff1s, {0, 1 + d})));
  }
  // Difference reports are taken as the phase difference directly; the last, i = 9, gives (63 % 5)
  // = 3, so the value is 1 + 3e-5.
  EXPECT_EQ(Store->GetPhaseDiff(2).ToDouble(), 1 + 1e-5 * ((9 * 7) % 5));
  ASSERT_FALSE(Store->GetADEVCounts(amPhaseDiff).empty());
  EXPECT_GT(Store->GetAllanTextValues(amPhaseDiff, 2)[0], 0);
  EXPECT_TRUE(Store->GetADEVCounts(amPhaseRes).empty());
  EXPECT_EQ(Store->CheckAllanMode(amFreq), "No Frequency values for Phase Difference report modes");
  EXPECT_EQ(Store->CheckAllanMode(amPhaseRes), "Phase residual values only for report modes Phase");
  // An empty message means the Allan mode fits the current report mode.
  EXPECT_EQ(Store->CheckAllanMode(amPhaseDiff), "");
}

TEST_F(ORCData, ScramblerTrimRebasesDriftedZeroReferenceAtRingStart) {
  Store->SetScramblerTrim(true);
  Phase a = P(1000), b = P(1000);
  // kRingSize reports fill the ring exactly, and channel 2 drifts by 26 periods once, at report
  // 100.
  for (int i = 0; i < kRingSize; ++i) {
    a = Phase::Add(a, P(10000));
    b = Phase::Add(b, P(i == 100 ? 10026 : 10000));  // 26 periods of drift once
    ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {a, b})));
    if (i == kRingSize - 2) {
      EXPECT_EQ(Store->GetPhaseDiff(2), P(26));
    }
  }
  // Write position 0 means the next report lands at the start of the ring again.
  EXPECT_EQ(Store->GetWriteX(hsNone), 0);
  a = Phase::Add(a, P(10000));
  b = Phase::Add(b, P(10000));
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {a, b})));
  // With the scrambler trim on, the report at the ring start rebases the drifted zero reference,
  // so the 26-period difference is cleared.
  EXPECT_TRUE(Store->GetPhaseDiff(2).IsCleared());
}

TEST_F(ORCData, DeviceEventsNotifyTheSampler) {
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(1)})));
  // Going from one channel to two is the channel-count change that comes before the device events.
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(1), P(2)})));
  Store->BufferCleared(0x7F23);
  Store->IncLost();
  Store->ReSync("again");
  EXPECT_EQ(Sampler.Updates,
            (std::vector<std::string>{
                "1:", "5:Source A One or more lines lost due to receive buffer overflow",
                "7:", "5:again"}));
  // IncLost was called once; DeviceOpened sets the counter back to 0.
  EXPECT_EQ(Store->Lost(), 1);
  EXPECT_EQ(Store->ChannelCount(), 0);
  Store->DeviceOpened();
  EXPECT_EQ(Store->Lost(), 0);
}

TEST_F(ORCData, EventsArePostedNotDeliveredOnTheReportThread) {
  struct TQueue : IMainThreadPoster {
    // The work is queued rather than run, so the test decides when main-thread work happens.
    void Post(std::function<void()> work) override { Work.push_back(std::move(work)); }
    std::vector<std::function<void()>> Work;
  } queue;
  std::vector<int> counts;
  Store->SetOnChannelCount([&](int, int n) { counts.push_back(n); });
  Store->SetMainThreadPoster(&queue);
  ASSERT_TRUE(Store->ExtractReport(PhaseReport(kPhase1s, {P(1), P(2)})));
  // A header with no fields is a transfer error with an empty payload.
  EXPECT_FALSE(Store->ExtractData("0900", 1));
  // Neither the channel-count callback nor the error arrives until the queued work runs.
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(Errors.empty());
  // Running the queue in post order delivers the count of 2 and then the error.
  for (auto& work : queue.Work) work();
  EXPECT_EQ(counts, std::vector<int>{2});
  EXPECT_EQ(Errors, std::vector<std::string>{"31 Transfer error. Data lost: %%"});
}

}  // namespace
}  // namespace orb
