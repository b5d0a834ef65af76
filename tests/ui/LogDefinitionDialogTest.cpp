// "Define Log Configuration": panels per session part, when "Ok" is allowed,
// the automatic name, the device warning, the folder check, and a stored
// definition shown again unchanged.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "logging/App_LogDefinition.h"
#include "platform/Files.h"
#include "ui/dialogs/LogDefinitionDialog.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

// Offers three sources to the log dialog: counters A and B with ORC and eight channels, and a
// sensor C with six channels. Only A also has LTV. The request also carries log number 3, a log
// folder and a program folder inside the harness's temporary folder. Each test builds the dialog
// from this request and works its part boxes, Add and Remove, and its type, channel and card
// boxes. It then checks the panels, the Ok state, the file name and the definition that comes out.
// The second test feeds a finished definition back through request.Definition to see it shown
// unchanged.
class LogDefinitionDialogTest : public TWindowHarness {
 protected:
  LogDefinitionDialogTest() {
    TLogSourceOffer a;
    a.Index = 0;
    a.Letter = "A";
    a.HasORC = a.HasLTV = a.LTVInCopy = true;
    a.ChannelCount = 8;
    a.LTVCount = 4;
    a.SerialNumber = 1;
    // B starts as a copy of A, so it keeps ORC and eight channels, but it loses LTV and gets
    // serial number 2, which is what raises the different-devices warning later.
    TLogSourceOffer b = a;
    b.Index = 1;
    b.Letter = "B";
    b.FriendlyName = "maser";
    b.HasLTV = false;
    b.SerialNumber = 2;
    TLogSourceOffer c;
    c.Index = 2;
    c.Letter = "C";
    c.Sensor = true;
    c.ChannelCount = 6;
    request.Sources = {a, b, c};
    request.Number = 3;
    request.LogFolder = (folder.Path() / "logs").string();
    // The trailing slash matters: the relative name "runs/run.txt" in the second test is placed
    // below this folder.
    request.ProgramFolder = folder.Path().string() + "/";
  }

  std::unique_ptr<LogDefinitionDialog> Dialog() {
    return std::make_unique<LogDefinitionDialog>(nullptr, TUiSeams{&prompts, &beeper, &dialogs}, request);
  }

  TLogDefinitionRequest request;
};

TEST_F(LogDefinitionDialogTest, PanelsNameAndOkFollowWhatIsChosen) {
  auto dialog = Dialog();
  EXPECT_FALSE(dialog->OkButton().isEnabled());
  // A counter with both parts offers ORC first.
  EXPECT_TRUE(dialog->PartBox(TLogPanelPart::Counter).isChecked());
  EXPECT_FALSE(dialog->PartBox(TLogPanelPart::LTV).isChecked());
  EXPECT_TRUE(dialog->PartBox(TLogPanelPart::LTV).isEnabled());
  EXPECT_TRUE(dialog->PartBox(TLogPanelPart::CounterVirtual).isHidden());
  dialog->AddButton().click();
  dialog->AddButton().click();  // the same part once only
  // The second Add of the same part was ignored, so only one panel exists.
  ASSERT_EQ(dialog->PanelCount(), 1);
  EXPECT_EQ(dialog->Panel(0).title(), QStringLiteral("A_ORC_"));
  dialog->TypeBox(0, 0)->setChecked(true);
  dialog->TypeBox(0, 1)->setChecked(true);
  // Chosen types alone do not enable Ok; each panel needs at least one channel too.
  EXPECT_FALSE(dialog->OkButton().isEnabled());  // no channel yet
  dialog->SelectAllButton(0).click();
  // Select all stops at A's channel count of 8, so channel 9 stays off.
  EXPECT_TRUE(dialog->ChannelBox(0, 8).isChecked());
  EXPECT_FALSE(dialog->ChannelBox(0, 9).isChecked());
  EXPECT_TRUE(dialog->OkButton().isEnabled());
  EXPECT_TRUE(dialog->FileName().isReadOnly());
  // The automatic name is the log folder, "PhaseFreq_", the letters of the sessions with panels
  // and "_" followed by the request number 3.
  EXPECT_EQ(dialog->FileName().text().toStdString(), (folder.Path() / "logs" / "PhaseFreq_A_3.txt").string());
  EXPECT_TRUE(dialog->DifferentDevices().isHidden());

  // A second counter with another serial number, and a sensor.
  dialog->SelectSource(1);
  EXPECT_FALSE(dialog->PartBox(TLogPanelPart::LTV).isEnabled());
  dialog->AddButton().click();
  // B's serial number 2 differs from A's 1, so the warning appears.
  EXPECT_FALSE(dialog->DifferentDevices().isHidden());
  EXPECT_FALSE(dialog->OkButton().isEnabled());  // B's panel is empty
  dialog->SelectSource(2);
  dialog->AddButton().click();
  ASSERT_EQ(dialog->PanelCount(), 3);
  EXPECT_EQ(dialog->Panel(2).title(), QStringLiteral("C_"));
  EXPECT_EQ(dialog->TypeBox(2, 0)->text(), QStringLiteral("Sensor"));
  // A sensor panel has no card boxes.
  EXPECT_EQ(dialog->CardBox(2, 1), nullptr);
  EXPECT_TRUE(dialog->FileName().text().endsWith(QStringLiteral("PhaseFreq_ABC_3.txt")));

  // "Remove" takes every panel of the chosen session.
  dialog->SelectSource(1);
  dialog->RemoveButton().click();
  ASSERT_EQ(dialog->PanelCount(), 2);
  // With B's panel gone only one counter serial number is left, so the warning hides again.
  EXPECT_TRUE(dialog->DifferentDevices().isHidden());
  EXPECT_FALSE(dialog->OkButton().isEnabled());  // the sensor panel is empty
  dialog->TypeBox(1, 0)->setChecked(true);
  dialog->ChannelBox(1, 2).setChecked(true);
  EXPECT_TRUE(dialog->OkButton().isEnabled());
}

TEST_F(LogDefinitionDialogTest, OkRefusesAFolderThatCannotBeMadeAndTheResultReadsBackTheSame) {
  auto dialog = Dialog();
  dialog->AddButton().click();
  dialog->TypeBox(0, 6)->setChecked(true);
  dialog->ChannelBox(0, 3).setChecked(true);
  dialog->CardBox(0, 2)->setChecked(true);
  dialog->AutoName().setChecked(false);
  EXPECT_FALSE(dialog->FileName().isReadOnly());
  // A folder below a plain file cannot be made.
  std::string error;
  // "plain" becomes a regular file, so the folder "plain/sub" below it cannot be created.
  ASSERT_TRUE(WriteFileAtomic(folder.Path() / "plain", "x", error));
  const std::string refused = (folder.Path() / "plain" / "sub" / "run.txt").string();
  dialog->FileName().setText(QString::fromStdString(refused));
  dialog->accept();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  ASSERT_EQ(prompts.Informed.size(), 1u);
  // The message names the folder that failed, not the full file name.
  EXPECT_EQ(prompts.Informed[0], "Invalid path " + (folder.Path() / "plain" / "sub").string());

  dialog->FileName().setText(QStringLiteral("runs/run.txt"));  // below the program's folder
  dialog->NameFormat().setCurrentIndex(1);
  dialog->FileSize().setCurrentIndex(2);
  dialog->SyncTime().setChecked(true);
  dialog->accept();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  // Accepting created the "runs" folder below the program folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "runs"));
  const std::unique_ptr<TLogDefinition> made = dialog->TakeDefinition();
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->GetCount(), 1);
  const TSimpleLogDefinition& source = *made->GetDefinition(0);
  // Type box 6 becomes bit 6 of the type mask.
  EXPECT_EQ(source.LogTypes(), 1u << 6);
  EXPECT_EQ(source.GetLogEnabledString(1), "001000000000000000000000");
  EXPECT_EQ(source.GetLogEnabledString(3), "010000000000000000000000");
  EXPECT_EQ(made->FileName(), "runs/run.txt");
  // Name format index 1 appears as PrependDate.
  EXPECT_TRUE(made->PrependDate());
  // File size index 2 is 268,435,456 bytes, which is 2^28.
  EXPECT_EQ(made->FileSize(), 268'435'456);
  // The sync-time check box is stored as the definition's Option.
  EXPECT_TRUE(made->Option());
  EXPECT_TRUE(made->Enabled());

  // Shown again, it comes back unchanged.
  request.Definition = made.get();
  auto again = Dialog();
  ASSERT_EQ(again->PanelCount(), 1);
  EXPECT_FALSE(again->AutoName().isChecked());
  again->accept();
  const std::unique_ptr<TLogDefinition> same = again->TakeDefinition();
  ASSERT_NE(same, nullptr);
  // Comparing the whole text form catches any channel or type bit lost on the way back.
  EXPECT_EQ(same->GetDefinition(0)->ToString(), source.ToString());
  EXPECT_EQ(same->FileName(), made->FileName());
  EXPECT_EQ(same->FileSize(), made->FileSize());
  EXPECT_EQ(same->PrependDate(), made->PrependDate());
}

}  // namespace
}  // namespace orb::test
