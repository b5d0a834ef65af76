// The information window's controls: the interval list cut to the range,
// user-only choices, the device's state without echo, the PPI offset rules.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "ui/views/InfoChild.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

// Builds an InfoChild on the harness's prompt, beeper and dialog seams, with action callbacks that
// record each mode, rate and PPI request into the vectors below. Each test then drives the combos,
// the offset edit and the PPI box directly. It compares the recorded calls and the prompts against
// what the control should send. Setters that stand for the device's confirmation must leave the
// vectors unchanged.
class InfoChildTest : public TWindowHarness {
 protected:
  std::unique_ptr<InfoChild> Child(int minRate = 6, int maxRate = 13) {
    TInfoActions actions;
    actions.Mode = [this](int mode) { modes.push_back(mode); };
    actions.Rate = [this](int rate) { rates.push_back(rate); };
    // A PPI request with use false is recorded as -99999, so an "off" request and any offset the
    // edit accepts stay apart in the vector.
    actions.PPI = [this](bool use, int offset) { ppi.push_back(use ? offset : -99999); };
    // With the defaults 6 and 13 the rate list covers 6..13 inclusive, which is why the first test
    // expects eight entries.
    return std::make_unique<InfoChild>(TUiSeams{&prompts, &beeper, &dialogs}, actions, false, minRate, maxRate);
  }
  std::vector<int> modes;
  std::vector<int> rates;
  std::vector<int> ppi;
};

TEST_F(InfoChildTest, ChoicesRunActionsAndConfirmationsDoNot) {
  auto child = Child();
  EXPECT_EQ(child->ModeBox().count(), 6);
  ASSERT_EQ(child->RateBox().count(), 8);
  EXPECT_EQ(child->RateBox().itemText(0), QStringLiteral("100ms"));
  // The user signal for entry 0 must send the list's lowest rate, 6, and mark the label with a
  // pending style until the device confirms.
  emit child->RateBox().activated(0);
  EXPECT_EQ(rates, std::vector<int>{6});
  EXPECT_FALSE(child->RateLabel().styleSheet().isEmpty());
  // Rate 9 is the fourth entry of a list starting at 6, hence the text "   1s" below.
  child->SetRateIndex(9);
  child->SetMode(2);
  EXPECT_EQ(child->RateBox().currentText(), QStringLiteral("   1s"));
  EXPECT_EQ(child->ModeBox().currentIndex(), 2);
  EXPECT_TRUE(child->RateLabel().styleSheet().isEmpty());
  EXPECT_EQ(rates.size(), 1u);
  EXPECT_TRUE(modes.empty());

  // A wheel turn over the unfocused mode combo changes nothing.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&child->ModeBox(), &wheel);
  EXPECT_EQ(child->ModeBox().currentIndex(), 2);
  EXPECT_TRUE(modes.empty());
}

TEST_F(InfoChildTest, PPIOffsetOutsideTheRangeIsRefusedAndReset) {
  auto child = Child();
  QLineEdit& edit = child->PPIOffsetEdit();
  struct TCase {
    const char* Typed;
    bool Taken;
  };
  // The cases bracket the limits: -20000 and 20000 are taken, 20001 and 25000 are refused.
  const TCase cases[] = {{"25000", false}, {"-20000", true}, {"20000", true}, {"20001", false}, {"12", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Kept so a refused entry can be checked to fall back to the last accepted offset.
    const int before = child->GetPPIoffset();
    prompts.Informed.clear();
    edit.setText(QString::fromLatin1(c.Typed));
    QTest::keyClick(&edit, Qt::Key_Return);
    if (c.Taken) {
      EXPECT_EQ(child->GetPPIoffset(), std::stoi(c.Typed));
      EXPECT_TRUE(prompts.Informed.empty());
    } else {
      EXPECT_EQ(prompts.Informed, std::vector<std::string>{InfoChild::kInvalidPPIOffset + std::string(c.Typed)});
      EXPECT_EQ(edit.text(), QString::number(before));
    }
  }
  // Checking sends the offset; letters beep and stay out.
  child->PPIBox().click();
  EXPECT_EQ(ppi, std::vector<int>{12});
  edit.clear();
  beeper.Beeps = 0;
  QTest::keyClicks(&edit, QStringLiteral("-1x"));
  EXPECT_EQ(edit.text(), QStringLiteral("-1"));
  EXPECT_EQ(beeper.Beeps, 1);
}

}  // namespace
}  // namespace orb::test
