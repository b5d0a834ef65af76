// The heartbeat list (formats per column, the newest rows within the limit)
// and the digital-input lamps (changes until acknowledged, switching inputs
// off and on, the byte labels).

#include <gtest/gtest.h>

#include "display/HeartbeatRows.h"
#include "display/SignalLamps.h"

namespace orb::test {
namespace {

TEST(HeartbeatRowsTest, ColumnsSwitchBetweenHexAndDecimalAndTheLimitKeepsTheNewestRows) {
  THeartbeatRows rows;
  rows.Add("1000;0000000A;000000FF;1;2;3;4;0000001F;5;6;7;8;9");
  EXPECT_EQ(rows.Rows()[0][0], "1000");
  EXPECT_EQ(rows.Rows()[0][7], "0000001F");
  EXPECT_TRUE(rows.ToggleFormat(7));  // "WritePtr" to decimal
  EXPECT_EQ(rows.Rows()[0][7], "31");
  rows.Add("2000;0;0;0;0;0;0;00000020");
  EXPECT_EQ(rows.Rows()[1][7], "32");  // new rows in the column's format
  EXPECT_EQ(rows.Rows()[1][8], "");    // missing items stay empty
  EXPECT_FALSE(rows.ToggleFormat(7));  // and back
  EXPECT_EQ(rows.Rows()[0][7], "0000001F");
  EXPECT_EQ(rows.Rows()[1][7], "00000020");
  EXPECT_FALSE(rows.ToggleFormat(0));  // the device time has no format

  for (int n = 0; n < 150; ++n) rows.Add(std::to_string(3000 + n) + ";1");
  ASSERT_EQ(rows.Rows().size(), 100u);
  EXPECT_EQ(rows.Rows().front()[0], "3050");
  EXPECT_EQ(rows.Rows().back()[0], "3149");
  rows.SetLimit(3);
  ASSERT_EQ(rows.Rows().size(), 3u);
  EXPECT_EQ(rows.Rows().front()[0], "3147");
  rows.SetLimit(0);
  EXPECT_EQ(rows.Rows().size(), 1u);

  rows.SetFormatText("0000000100001");
  EXPECT_TRUE(rows.Decimal(7));
  EXPECT_TRUE(rows.Decimal(12));
  EXPECT_EQ(rows.FormatText(), "0000000100001");
  rows.SetFormatText("1x");
  EXPECT_EQ(rows.FormatText(), "0000000000000");
  EXPECT_EQ(SplitWidths("80;x;;60;-5;70"), (std::vector<int>{80, 60, 70}));
  EXPECT_EQ(JoinWidths({80, 60}), "80;60");
}

TEST(SignalLampsTest, ChangesShowUntilAcknowledgedAndClicksSwitchInputsOffAndOn) {
  TSignalLamps lamps;
  lamps.SetSignalLevels(0x0000'0001);  // the first levels are acknowledged
  EXPECT_EQ(lamps.State(1), ssHigh);
  EXPECT_EQ(lamps.State(2), ssLow);
  // A pulse between two ticks is not seen; a steady change is.
  lamps.SetSignalLevels(0x0000'0001);
  EXPECT_EQ(lamps.State(2), ssLow);
  lamps.SetSignalLevels(0x0000'0003);
  EXPECT_EQ(lamps.State(2), ssHighLow);  // orange with the low shadow
  lamps.SetSignalLevels(0x0000'0001);
  EXPECT_EQ(lamps.State(2), ssLowLow);  // changed, back low: still marked
  lamps.SetSignalLevels(0x0000'0000);
  EXPECT_EQ(lamps.State(1), ssLowHigh);
  lamps.Click(1);
  EXPECT_EQ(lamps.State(1), ssLow);  // acknowledged
  lamps.Click(1);
  EXPECT_EQ(lamps.State(1), ssInactive);  // a steady lamp switches off
  EXPECT_EQ(lamps.Inactive(), 1u);
  EXPECT_EQ(lamps.ShownCount(false), 31);
  lamps.SetSignalLevels(0x0000'0001);
  EXPECT_EQ(lamps.State(1), ssInactive);
  lamps.Click(1);
  EXPECT_EQ(lamps.State(1), ssHigh);  // on again, its level acknowledged
  lamps.SetSignalLevels(0x8000'0000);
  lamps.ClearChanges();
  EXPECT_EQ(lamps.State(32), ssHigh);
  EXPECT_EQ(lamps.State(1), ssLow);
  lamps.SetInactive(0xFFFF'FFFF);
  EXPECT_EQ(lamps.ShownCount(false), 1);
  EXPECT_EQ(lamps.ShownCount(true), 32);
  lamps.Click(0);
  lamps.Click(33);  // no such inputs
  EXPECT_EQ(lamps.Inactive(), 0xFFFF'FFFFu);

  EXPECT_EQ(ByteLabel(0x0000'00FF, 1), "0xFF=255");
  EXPECT_EQ(ByteLabel(0x1200'00FF, 4), "0x12=18");
  EXPECT_EQ(ByteLabel(0x1200'00FF, 5), "");
}

}  // namespace
}  // namespace orb::test
