// The small windows: the memory state window's figures, colours and refresh.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "ui/dialogs/MemoryState.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using SmallDialogsTest = TWindowHarness;

TEST_F(SmallDialogsTest, MemoryStateShowsFiguresWithTheirChangeAndRefreshChoice) {
  TMemoryStats stats;
  stats.SmallAllocated = 1536;
  stats.MediumAllocated = 1048577;
  MemoryState window(nullptr, [&] { return stats; }, NumberFormat::WithDecimalSeparator(','));
  stats.SmallAllocated = 1000;
  stats.MediumAllocated = 2097152;
  window.Refresh();
  EXPECT_EQ(window.ValueLabel(0).text(), QStringLiteral("1.000 = 1000 Bytes"));
  EXPECT_EQ(window.ValueLabel(0).styleSheet(), QStringLiteral("color: #00FF00"));
  EXPECT_EQ(window.ValueLabel(2).text(), QStringLiteral("2.097.152 = 2,00 MB"));
  EXPECT_EQ(window.ValueLabel(2).styleSheet(), QStringLiteral("color: #FF0000"));
  EXPECT_EQ(window.ValueLabel(6).text(), QStringLiteral("2.098.152 = 2,00 MB"));

  window.RefreshBox().setCurrentIndex(1);
  EXPECT_FALSE(window.RefreshButton().isEnabled());
  EXPECT_EQ(window.Timer().interval(), 60000);
  EXPECT_TRUE(window.Timer().isActive());
  window.RefreshBox().setCurrentIndex(0);
  EXPECT_TRUE(window.RefreshButton().isEnabled());
  EXPECT_FALSE(window.Timer().isActive());
}

}  // namespace
}  // namespace orb::test
