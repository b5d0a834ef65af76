#include "session/ConnectionGaps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orb {
namespace {

struct TGapCase {
  std::string Name;
  // "D" data, "I" the link broke, "R" the device recovered a link, a number
  // the milliseconds that pass.
  std::string Events;
  std::vector<int64_t> Gaps;  // as the data that closed them told them
  int Interruptions;
  int64_t MsWithoutData;
};

class ConnectionGapsTest : public ::testing::TestWithParam<TGapCase> {};

TEST_P(ConnectionGapsTest, CountsEachGapOnceFromTheLastData) {
  const TGapCase& c = GetParam();
  TFakeClock clock;
  TConnectionGaps gaps(clock);
  std::vector<int64_t> told;
  std::istringstream events(c.Events);
  for (std::string event; events >> event;) {
    if (event == "D") {
      if (const auto gap = gaps.DataArrived()) told.push_back(*gap);
    } else if (event == "I") {
      gaps.Interrupted();
    } else if (event == "R") {
      gaps.Recovered();
    } else {
      clock.Advance(std::stoll(event));
    }
  }
  EXPECT_EQ(told, c.Gaps);
  EXPECT_EQ(gaps.Interruptions(), c.Interruptions);
  EXPECT_EQ(gaps.MsWithoutData(), c.MsWithoutData);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ConnectionGapsTest,
    ::testing::Values(
        TGapCase{"ToldThenData", "D 1000 I 2000 D D", {3000}, 1, 3000},
        // A serial or USB counter says it recovered once its data are back.
        TGapCase{"RecoveryWordAfterItsData", "D 100 I 3000 D 200 R 1000 D", {3100}, 1, 3100},
        // A network data link taken up again unnoticed.
        TGapCase{"RecoveryAlone", "D 2000 R 500 D", {2500}, 1, 2500},
        TGapCase{"RecoveryLongAfterAGap", "D I 1000 D 6000 R 100 D", {1000, 6100}, 2, 7100},
        TGapCase{"WordsDuringOneGap", "D I 500 I 500 R 500 D", {1500}, 1, 1500},
        TGapCase{"OpenGapCountsUpToNow", "I 700", {}, 1, 700}),
    [](const auto& test) { return test.param.Name; });

TEST(GapSecondsText, OneDecimal) {
  EXPECT_EQ(GapSecondsText(12'449), "12.4 s");
  EXPECT_EQ(GapSecondsText(0), "0.0 s");
}

}  // namespace
}  // namespace orb
