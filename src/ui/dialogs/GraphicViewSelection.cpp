/*
 * Builds the graphic view selection dialog and keeps its widgets consistent as sources, modes and
 * channels are picked. Open fills both session boxes from a request, counters first and that
 * side's sensors after them, then SessionChosen loads each side's channel grid. UpdateDouble and
 * UpdateOk run after changes to show or hide the right side, enable mode buttons and gate "Ok".
 * Choice reads the widgets back into a TGraphicViewChoice. A box index below FSessions.size()
 * names a counter session; higher indices name sensors of that side's list.
 */
#include "ui/dialogs/GraphicViewSelection.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "display/GraphicRules.h"
#include "sensors/SensorSession.h"
#include "session/ORB_Sessions.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/ChannelGrid.h"

namespace orb {
namespace {

// Height in pixels of the colour strip above each session box.
constexpr int kStripHeight = 8;
// Mode tags from this one up are the ADEV entries, collected into FAllanButtons.
constexpr int kFirstAllanMode = 8;

// One counter mode radio button: its caption and the id it gets in FModes.
struct TModeEntry {
  const char* Caption;
  int Tag;
};
// Tags skip 3 and 5. Tag 5 is the LTV interval button added below, so these nine entries plus that
// one are the ten mode buttons.
constexpr TModeEntry kCounterModes[] = {{"Phase Difference ( \u0394 Chan. 1)", 0},
                                        {"Frequency Absolute", 1},
                                        {"Frequency Relative", 2},
                                        {"Phase Trim", 4},
                                        {"Phase Residual", 6},
                                        {"Phase Difference ( \u0394 Chan. n-1)", 7},
                                        {"ADEV[Freq]", 8},
                                        {"ADEV[PhaseRes]", 9},
                                        {"ADEV[PhaseDiff 1]", 10}};
// Tag of "Interval Difference". It sits in its own group box but joins FModes, so one mode stays
// exclusive across both boxes.
constexpr int kIntervalMode = 5;

// The letter alone when there is no friendly name, else the letter, ": " and the name.
std::string SessionText(const TSessionItem& session) {
  return session.FriendlyName().empty() ? session.Letter() : session.Letter() + ": " + session.FriendlyName();
}

// The channels a sensor offers: its device's, else those it has delivered.
int SensorChannels(const TSessionItem& sensor) {
  // Only a TSensorSessionItem has a device; any other item, or a device reporting no channels,
  // falls through to the data store.
  const auto* item = dynamic_cast<const TSensorSessionItem*>(&sensor);
  const TORB_BaseSensorDevice* device = item != nullptr ? item->Device() : nullptr;
  if (device != nullptr && device->ChannelCount() > 0) return device->ChannelCount();
  const TDataManagement* store = sensor.DataManagement();
  // Never below 1, so a missing store or an empty one still gives one channel.
  return std::max(1, store != nullptr ? store->ChannelCount() : 0);
}

}  // namespace

GraphicViewSelection::GraphicViewSelection(QWidget* parent, IBeeper* beeper)
    : QDialog(parent),
      FStrip(new QWidget(this)),
      FStripRight(new QWidget(this)),
      FSession(new QComboBox),
      FSessionRight(new QComboBox),
      FStandard(new QRadioButton(QStringLiteral("Standard Graphic"))),
      FDouble(new QRadioButton(QStringLiteral("Double Graphic"))),
      FVirtual(new QRadioButton(QStringLiteral("Virtual Channels"))),
      FModes(new QButtonGroup(this)),
      FChannels(new ChannelGrid(nullptr, beeper)),
      FChannelsRight(new ChannelGrid(nullptr, beeper)),
      FRightGroup(new QGroupBox(QStringLiteral(" Channels right: "))),
      FTitle(new QLineEdit),
      FDefaultTitle(new QCheckBox(QStringLiteral("Default"))),
      FAdjust(new QCheckBox(QStringLiteral("Plot width multiple of 256"))),
      FOk(new QPushButton(QStringLiteral("Ok"))) {
  auto* layout = new QVBoxLayout(this);
  auto* strips = new QHBoxLayout;
  FStrip->setFixedHeight(kStripHeight);
  FStripRight->setFixedHeight(kStripHeight);
  strips->addWidget(FStrip);
  strips->addWidget(FStripRight);
  layout->addLayout(strips);

  auto* sourceGroup = new QGroupBox(QStringLiteral(" Select Source: "), this);
  auto* source = new QGridLayout(sourceGroup);
  source->addWidget(FSession, 0, 0);
  source->addWidget(FSessionRight, 0, 1);
  auto* orc = new QRadioButton(QStringLiteral("Phase+Frequency ORC"));
  orc->setChecked(true);
  source->addWidget(orc, 1, 0);
  source->addWidget(FVirtual, 2, 0);
  layout->addWidget(sourceGroup);

  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(FStandard);
  typeRow->addWidget(FDouble);
  FStandard->setChecked(true);
  layout->addLayout(typeRow);

  auto* counterGroup = new QGroupBox(QStringLiteral("Phase+Frequency Counter ORC "), this);
  auto* counter = new QGridLayout(counterGroup);
  // Fills a six-row grid column by column: entry n goes to row n % 6, column n / 6, so the nine
  // entries make one column of six and one of three.
  int n = 0;
  for (const TModeEntry& entry : kCounterModes) {
    auto* button = new QRadioButton(QString::fromUtf8(entry.Caption));
    FModes->addButton(button, entry.Tag);
    if (entry.Tag >= kFirstAllanMode) FAllanButtons.push_back(button);
    counter->addWidget(button, n % 6, n / 6);
    ++n;
  }
  layout->addWidget(counterGroup);
  auto* ltvGroup = new QGroupBox(QStringLiteral(" Interval Counter LTV"), this);
  auto* ltv = new QVBoxLayout(ltvGroup);
  auto* interval = new QRadioButton(QStringLiteral("Interval Difference"));
  FModes->addButton(interval, kIntervalMode);
  ltv->addWidget(interval);
  layout->addWidget(ltvGroup);

  auto* channelRow = new QHBoxLayout;
  // Side 1 is the left grid, side 2 the right. The right group box is the member FRightGroup, so
  // UpdateDouble can hide it.
  for (int side = 1; side <= 2; ++side) {
    QGroupBox* group = side == 1 ? new QGroupBox(QStringLiteral(" Channels: ")) : FRightGroup;
    auto* box = new QHBoxLayout(group);
    ChannelGrid& grid = Channels(side);
    grid.SetFixedShape(12, 2);
    grid.SetCellSize(18);
    box->addWidget(&grid);
    auto* all = new QPushButton(QStringLiteral("All"));
    auto* none = new QPushButton(QStringLiteral("None"));
    box->addWidget(all);
    box->addWidget(none);
    // Sets channels 1..kChannels whatever the grid's channel limit, then re-evaluates "Ok".
    const auto setAll = [this, side](bool value) {
      for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) Channels(side).SetChannelEnabled(k, value);
      UpdateOk();
    };
    connect(all, &QPushButton::clicked, this, [setAll] { setAll(true); });
    connect(none, &QPushButton::clicked, this, [setAll] { setAll(false); });
    connect(&grid, &ChannelGrid::channelEnabled, this, &GraphicViewSelection::UpdateOk);
    channelRow->addWidget(group);
  }
  layout->addLayout(channelRow);

  auto* titleGroup = new QGroupBox(QStringLiteral(" Window Title "), this);
  auto* title = new QHBoxLayout(titleGroup);
  title->addWidget(FTitle, 1);
  title->addWidget(FDefaultTitle);
  FDefaultTitle->setChecked(true);
  // Starts disabled because "Default" starts checked; the toggled connection keeps the edit
  // disabled exactly while the box is checked.
  FTitle->setDisabled(true);
  layout->addWidget(titleGroup);
  connect(FDefaultTitle, &QCheckBox::toggled, FTitle, &QLineEdit::setDisabled);
  layout->addWidget(FAdjust);

  AddOkCancelRow(*this, *layout, FOk);
  connect(FModes, &QButtonGroup::idClicked, this, &GraphicViewSelection::UpdateOk);
  connect(FDouble, &QRadioButton::toggled, this, &GraphicViewSelection::UpdateDouble);
  // A new index reloads that side's grid. Open blocks these signals while refilling and calls
  // SessionChosen itself.
  connect(FSession, &QComboBox::currentIndexChanged, this, [this] { SessionChosen(1); });
  connect(FSessionRight, &QComboBox::currentIndexChanged, this, [this] { SessionChosen(2); });
  // Runs once with "Standard Graphic" checked, so the right side starts hidden.
  UpdateDouble();
}

QRadioButton* GraphicViewSelection::ModeButton(int mode) const {
  return qobject_cast<QRadioButton*>(FModes->button(mode));
}

TQMSessionItem* GraphicViewSelection::SessionAt(int side) const {
  // -1 (nothing chosen) or a sensor entry past the counters gives null.
  const int index = SessionBox(side).currentIndex();
  return index >= 0 && index < static_cast<int>(FSessions.size()) ? FSessions[static_cast<size_t>(index)] : nullptr;
}

TSessionItem* GraphicViewSelection::SensorChosen(int side) const {
  // Subtracting the counter count gives the sensor index: with two sessions, box index 3 is sensor
  // 1. A counter index turns negative and gives null.
  const int index = SessionBox(side).currentIndex() - static_cast<int>(FSessions.size());
  const std::vector<TSessionItem*>& sensors = Sensors(side);
  return index >= 0 && index < static_cast<int>(sensors.size()) ? sensors[static_cast<size_t>(index)] : nullptr;
}

void GraphicViewSelection::Open(const TGraphicViewRequest& request) {
  FChangeMode = request.ChangeMode;
  setWindowTitle(QString::fromLatin1(FChangeMode ? kChangeTitle : kNewTitle));
  FSessions = request.Sessions;
  // In change mode no sensor list is offered; only the request's second sensor is added, on the
  // right.
  FSensors = FChangeMode ? std::vector<TSessionItem*>{} : request.Sensors;
  FSensorsRight = FSensors;
  // Changing a view that brings no session list: its own session becomes entry 0, and its second
  // session, if any, entry 1.
  if (FChangeMode && FSessions.empty()) {
    FSessions.push_back(request.Session);
    if (request.SecondSession != nullptr) FSessions.push_back(request.SecondSession);
    if (request.SecondSensor != nullptr) FSensorsRight.push_back(request.SecondSensor);
  }
  for (int side = 1; side <= 2; ++side) {
    QComboBox& box = SessionBox(side);
    // Without the blocker, clear and addItem would run SessionChosen on a half-filled box.
    const QSignalBlocker blocker(box);
    box.clear();
    for (const TQMSessionItem* session : FSessions) box.addItem(QString::fromStdString(SessionText(*session)));
    for (const TSessionItem* sensor : Sensors(side)) box.addItem(QString::fromStdString(SessionText(*sensor)));
  }
  const bool twin = request.SecondSession != nullptr || request.SecondSensor != nullptr;
  // In change mode, entry 1 is the twin's session or sensor; otherwise both boxes start at the
  // first entry.
  FSessionRight->setCurrentIndex(FChangeMode && twin ? 1 : 0);
  FDouble->setChecked(twin);
  FDouble->setEnabled(!FChangeMode);
  FStandard->setEnabled(!FChangeMode);
  FVirtual->setChecked(request.VirtualChannels);
  // The Allan entries only make a new standard graphic.
  for (QRadioButton* button : FAllanButtons) button->setVisible(!FChangeMode);
  // The mode is preselected only when changing. A tag with no button, such as 3, gives null and
  // leaves the checks as they are.
  if (QRadioButton* button = ModeButton(request.Mode); FChangeMode && button != nullptr) button->setChecked(true);
  FTitle->setText(QString::fromStdString(request.Title));
  FDefaultTitle->setChecked(request.Title.empty());
  FAdjust->setChecked(request.Adjust256);
  // Loading both sides switches every channel on; in change mode the loop below puts the request's
  // channels back over that.
  SessionChosen(1);
  SessionChosen(2);
  if (FChangeMode) {
    for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
      FChannels->SetChannelEnabled(k, request.Channels.ChannelEnabled(k));
      FChannelsRight->SetChannelEnabled(k, request.ChannelsRight.ChannelEnabled(k));
    }
  }
  UpdateDouble();
}

void GraphicViewSelection::SessionChosen(int side) {
  // Checked first, because a sensor entry lies past the counters and SessionAt would give null for
  // it.
  if (TSessionItem* sensor = SensorChosen(side)) {
    // Sensor values in their own mode: at the left in a standard graphic.
    PaintStrip(side == 2 ? FStripRight : FStrip, sensor->Color());
    ChannelGrid& grid = Channels(side);
    grid.InitChannels(sensor->ChannelData());
    grid.SetMaxChannels(SensorChannels(*sensor));
    for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) grid.SetChannelEnabled(k, true);
    // A sensor on the left forces a standard graphic.
    if (side == 1) FStandard->setChecked(true);
    UpdateDouble();
    return;
  }
  TQMSessionItem* session = SessionAt(side);
  // No session gives a white strip, and the grid keeps its previous contents.
  PaintStrip(side == 2 ? FStripRight : FStrip, session != nullptr ? session->Color() : 0xFFFFFF);
  if (session == nullptr) return;
  ChannelGrid& grid = Channels(side);
  grid.InitChannels(session->ChannelData());
  grid.SetMaxChannels(std::max(1, session->ORC_DM().ChannelCount()));
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) grid.SetChannelEnabled(k, true);
  UpdateDouble();
}

void GraphicViewSelection::UpdateDouble() {
  const bool sensor = SensorChosen(1) != nullptr;
  FDouble->setEnabled(!FChangeMode && !sensor);
  // A sensor on the left has its own mode, so every counter mode button is disabled.
  for (QAbstractButton* button : FModes->buttons()) button->setEnabled(!sensor);
  const bool twin = FDouble->isChecked();
  FSessionRight->setVisible(twin);
  FStripRight->setVisible(twin);
  FRightGroup->setVisible(twin);
  // ADEV modes are refused in a double graphic. A checked ADEV button is unchecked with
  // exclusivity briefly off, because an exclusive group does not let its checked button be
  // unchecked.
  for (QRadioButton* button : FAllanButtons) {
    button->setEnabled(!twin && !sensor);
    if (twin && button->isChecked()) {
      FModes->setExclusive(false);
      button->setChecked(false);
      FModes->setExclusive(true);
    }
  }
  UpdateOk();
}

void GraphicViewSelection::UpdateOk() {
  bool channel = false;
  // Only the left grid counts, and only channels up to its channel limit.
  for (int k = 1; k <= FChannels->Data().MaxChannels(); ++k) channel = channel || FChannels->Data().ChannelEnabled(k);
  // checkedId is -1 with no mode checked, so a counter source needs both a checked mode and a left
  // session.
  FOk->setEnabled(channel && (SensorChosen(1) != nullptr || (FModes->checkedId() >= 0 && SessionAt(1) != nullptr)));
}

TGraphicViewChoice GraphicViewSelection::Choice() const {
  TGraphicViewChoice choice;
  choice.Sensor = SensorChosen(1);
  choice.Session = choice.Sensor == nullptr ? SessionAt(1) : nullptr;
  // A sensor on the left rules out the double graphic even if its button is still checked.
  const bool twin = FDouble->isChecked() && choice.Sensor == nullptr;
  choice.SecondSession = twin ? SessionAt(2) : nullptr;
  choice.SecondSensor = twin ? SensorChosen(2) : nullptr;
  // A sensor side gets gmSensor; a counter on the right takes the left side's mode.
  choice.Mode = choice.Sensor != nullptr ? gmSensor : FModes->checkedId();
  choice.ModeRight = choice.SecondSensor != nullptr ? gmSensor : choice.Mode;
  choice.VirtualChannels = FVirtual->isChecked();
  choice.Channels = FChannels->Data();
  choice.ChannelsRight = FChannelsRight->Data();
  // An empty title stands for the default one.
  choice.Title = FDefaultTitle->isChecked() ? std::string() : FTitle->text().toStdString();
  choice.Adjust256 = FAdjust->isChecked();
  return choice;
}

}  // namespace orb
