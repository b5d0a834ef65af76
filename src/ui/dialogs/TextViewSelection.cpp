/*
 * Builds and drives a dialog that picks what a text view shows: a counter session or a sensor from
 * one combo box, and for a counter the ORC or LTV data, standard or virtual channels, value
 * columns, channels and a window title. Open loads a request into the widgets. Signal handlers
 * then chain SessionChosen, SourceChosen, TypeChosen and UpdateOk, and each step recomputes
 * visibility and enablement from the current combo entry. Choice reads the final state back. The
 * combo box lists FSessions first and FSensors after them, so CurrentSession and CurrentSensor
 * split one index between the two vectors. In change mode the combo holds only the request's
 * session, the source and type radios are disabled, and the channel grid keeps the request's
 * channels rather than the session's.
 */
#include "ui/dialogs/TextViewSelection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "data/LTV_DataManagement.h"
#include "session/ORB_Sessions.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/ChannelGrid.h"

namespace orb {
namespace {

// A caption's index is also the column kind cast to TTextModeORC in TypeChosen and its position in
// Choice().Columns, so the order must follow that enumeration.
constexpr std::array<const char*, TextViewSelection::kColumns> kColumnCaptions = {
    "Phase",
    "Phase Difference ( \u0394 Chan. 1)",
    "Frequency Absolute",
    "Frequency Relative",
    "Phase Difference ( \u0394 Chan. n-1)",
    "Phase Residual"};
// Indexed like kColumnCaptions, but cast to TTextModeLTV; only the first two boxes are ever shown.
constexpr std::array<const char*, TextViewSelection::kLtvColumns> kLtvCaptions = {
    "Time Interval", "Time Interval Difference", "Interval Diff. short average", "Interval Diff. long average"};
constexpr int kStripHeight = 8;

// Gives "<letter>: <friendly name>", or the bare letter when no friendly name is set.
std::string SessionText(const TSessionItem& session) {
  return session.FriendlyName().empty() ? session.Letter() : session.Letter() + ": " + session.FriendlyName();
}

}  // namespace

TextViewSelection::TextViewSelection(QWidget* parent, IBeeper* beeper)
    : QDialog(parent),
      FStrip(new QWidget(this)),
      FCaption(new QLabel(this)),
      FSourceGroup(new QGroupBox(QStringLiteral(" Source: "), this)),
      FSessionBox(new QComboBox(FSourceGroup)),
      FStandard(new QRadioButton(QStringLiteral("Standard"))),
      FVirtual(new QRadioButton(QStringLiteral("Virtual"))),
      FChannels(new ChannelGrid(nullptr, beeper)),
      FTitle(new QLineEdit),
      FDefaultTitle(new QCheckBox(QStringLiteral("Default"))),
      FOk(new QPushButton(QStringLiteral("Ok"))),
      FOrcSource(new QRadioButton(QStringLiteral("Phase+Frequency ORC"))),
      FLtvSource(new QRadioButton(QStringLiteral("Interval LTV"))),
      FLtvStandard(new QRadioButton(QStringLiteral("Standard"))),
      FLtvVirtual(new QRadioButton(QStringLiteral("Virtual"))) {
  // Every handler is connected only after the initial setChecked calls, so none runs during
  // construction; SourceChosen needs FOrcType and FLtvType, which are set further down.
  auto* layout = new QVBoxLayout(this);
  FStrip->setFixedHeight(kStripHeight);
  layout->addWidget(FStrip);
  layout->addWidget(FCaption);

  auto* source = new QVBoxLayout(FSourceGroup);
  source->addWidget(FSessionBox);
  source->addWidget(FOrcSource);
  source->addWidget(FLtvSource);
  FOrcSource->setChecked(true);
  layout->addWidget(FSourceGroup);
  connect(FLtvSource, &QRadioButton::toggled, this, &TextViewSelection::SourceChosen);

  auto* typeGroup = new QGroupBox(QStringLiteral("ORC Type"), this);
  auto* type = new QHBoxLayout(typeGroup);
  type->addWidget(FStandard);
  type->addWidget(FVirtual);
  FStandard->setChecked(true);
  layout->addWidget(typeGroup);

  auto* columnGroup = new QGroupBox(QStringLiteral(" Columns: "), this);
  auto* columns = new QVBoxLayout(columnGroup);
  columns->addWidget(new QLabel(QStringLiteral("Phase+Frequency Counter ORC")));
  for (int kind = 0; kind < kColumns; ++kind) {
    auto* box = new QCheckBox(QString::fromUtf8(kColumnCaptions[static_cast<size_t>(kind)]));
    FColumnBoxes[static_cast<size_t>(kind)] = box;
    columns->addWidget(box);
    connect(box, &QCheckBox::toggled, this, &TextViewSelection::UpdateOk);
  }
  layout->addWidget(columnGroup);

  FLtvType = new QGroupBox(QStringLiteral("LTV Type"), this);
  auto* ltvType = new QHBoxLayout(FLtvType);
  ltvType->addWidget(FLtvStandard);
  ltvType->addWidget(FLtvVirtual);
  FLtvStandard->setChecked(true);
  layout->addWidget(FLtvType);
  connect(FLtvVirtual, &QRadioButton::toggled, this, &TextViewSelection::TypeChosen);
  FLtvColumns = new QGroupBox(QStringLiteral(" Columns: "), this);
  auto* ltvColumns = new QVBoxLayout(FLtvColumns);
  ltvColumns->addWidget(new QLabel(QStringLiteral("Interval Counter LTV")));
  for (int kind = 0; kind < kLtvColumns; ++kind) {
    auto* box = new QCheckBox(QString::fromUtf8(kLtvCaptions[static_cast<size_t>(kind)]));
    FLtvBoxes[static_cast<size_t>(kind)] = box;
    ltvColumns->addWidget(box);
    // Hidden boxes stay in FLtvBoxes so Choice still reports four LTV columns; UpdateOk ignores
    // them.
    box->setVisible(kind < 2);  // the averages are not offered
    connect(box, &QCheckBox::toggled, this, &TextViewSelection::UpdateOk);
  }
  layout->addWidget(FLtvColumns);
  FOrcType = typeGroup;
  FOrcColumns = columnGroup;

  auto* channelGroup = new QGroupBox(QStringLiteral(" Channels: "), this);
  auto* channels = new QHBoxLayout(channelGroup);
  FChannels->SetFixedShape(12, 2);
  FChannels->SetCellSize(18);
  channels->addWidget(FChannels);
  auto* all = new QPushButton(QStringLiteral("All"));
  auto* none = new QPushButton(QStringLiteral("None"));
  channels->addWidget(all);
  channels->addWidget(none);
  layout->addWidget(channelGroup);
  // These three groups are hidden together by SessionChosen when a sensor entry is chosen.
  FCounterGroups = {typeGroup, columnGroup, channelGroup};
  // The ORC source starts checked, so the LTV groups start hidden to match.
  FLtvType->hide();
  FLtvColumns->hide();
  connect(all, &QPushButton::clicked, this, [this] { SetAllChannels(true); });
  connect(none, &QPushButton::clicked, this, [this] { SetAllChannels(false); });
  connect(FChannels, &ChannelGrid::channelEnabled, this, &TextViewSelection::UpdateOk);

  auto* titleGroup = new QGroupBox(QStringLiteral(" Window Title "), this);
  auto* title = new QHBoxLayout(titleGroup);
  title->addWidget(FTitle, 1);
  title->addWidget(FDefaultTitle);
  layout->addWidget(titleGroup);
  // With Default checked, Choice leaves Title empty and the typed text is ignored.
  connect(FDefaultTitle, &QCheckBox::toggled, FTitle, &QLineEdit::setDisabled);

  AddOkCancelRow(*this, *layout, FOk);
  connect(FSessionBox, &QComboBox::currentIndexChanged, this, &TextViewSelection::SessionChosen);
  connect(FVirtual, &QRadioButton::toggled, this, &TextViewSelection::TypeChosen);
}

// In change mode this always returns the request's session. Otherwise an index past FSessions (a
// sensor) or -1 gives nullptr.
TQMSessionItem* TextViewSelection::CurrentSession() const {
  if (FChangeMode) return FChangeSession;
  const int index = FSessionBox->currentIndex();
  return index >= 0 && index < static_cast<int>(FSessions.size()) ? FSessions[static_cast<size_t>(index)] : nullptr;
}

TSessionItem* TextViewSelection::CurrentSensor() const {
  if (FChangeMode) return nullptr;
  // Sensors follow the sessions in the combo. With 2 sessions and 1 sensor, index 2 maps to sensor
  // 0, and indices 0 and 1 give a negative value and so nullptr.
  const int index = FSessionBox->currentIndex() - static_cast<int>(FSessions.size());
  return index >= 0 && index < static_cast<int>(FSensors.size()) ? FSensors[static_cast<size_t>(index)] : nullptr;
}

void TextViewSelection::Open(const TTextViewRequest& request) {
  FChangeMode = request.ChangeMode;
  setWindowTitle(QString::fromLatin1(FChangeMode ? kChangeTitle : kNewTitle));
  FCaption->setText(QString::fromStdString(request.Caption));
  FCaption->setVisible(FChangeMode);
  FSourceGroup->setVisible(!FChangeMode);
  FStandard->setEnabled(!FChangeMode);
  FVirtual->setEnabled(!FChangeMode);
  // The columns are reset first, so in new mode nothing stays checked from an earlier Open, and in
  // change mode only the request's columns are set again below.
  for (QCheckBox* box : FColumnBoxes) box->setChecked(false);
  for (QCheckBox* box : FLtvBoxes) box->setChecked(false);
  FOrcSource->setEnabled(!FChangeMode);
  FLtvSource->setEnabled(!FChangeMode);
  FLtvStandard->setEnabled(!FChangeMode);
  FLtvVirtual->setEnabled(!FChangeMode);
  FChangeSession = request.Session;
  // In change mode the combo lists only the request's session and no sensors, so CurrentSensor can
  // never pick one.
  FSessions = FChangeMode ? std::vector<TQMSessionItem*>{request.Session} : request.Sessions;
  FSensors = FChangeMode ? std::vector<TSessionItem*>{} : request.Sensors;
  {
    // Signals are blocked while the combo is cleared and refilled, so SessionChosen does not run
    // against a half-filled list; it is called explicitly below.
    const QSignalBlocker blocker(FSessionBox);
    FSessionBox->clear();
    for (const TQMSessionItem* session : FSessions) {
      FSessionBox->addItem(QString::fromStdString(SessionText(*session)));
    }
    for (const TSessionItem* sensor : FSensors) FSessionBox->addItem(QString::fromStdString(SessionText(*sensor)));
    // -1 when both lists are empty, which makes CurrentSession and CurrentSensor return nullptr in
    // new mode.
    FSessionBox->setCurrentIndex(FSessionBox->count() > 0 ? 0 : -1);
  }
  (request.VirtualChannels ? FVirtual : FStandard)->setChecked(true);
  (request.VirtualChannels ? FLtvVirtual : FLtvStandard)->setChecked(true);
  // Set before SessionChosen because TypeChosen skips SetData in change mode, so these channels
  // survive.
  if (FChangeMode) FChannels->Rules().SetData(request.Channels);
  // The type radios were set just above, so the TypeChosen run reached from here already sees the
  // request's choice.
  SessionChosen(FSessionBox->currentIndex());
  if (FChangeMode) {
    (request.Ltv ? FLtvSource : FOrcSource)->setChecked(true);
    // Called explicitly because setChecked emits no toggled signal when the wanted radio is
    // already checked.
    SourceChosen();
    if (request.Ltv) {
      // At most as many columns as both sizes allow are copied. Extra request entries are ignored,
      // and missing ones stay unchecked from the reset above.
      for (size_t kind = 0; kind < request.Columns.size() && kind < FLtvBoxes.size(); ++kind) {
        FLtvBoxes[kind]->setChecked(request.Columns[kind]);
      }
    } else {
      for (size_t kind = 0; kind < request.Columns.size() && kind < FColumnBoxes.size(); ++kind) {
        FColumnBoxes[kind]->setChecked(request.Columns[kind]);
      }
    }
  }
  FTitle->setText(QString::fromStdString(request.Title));
  FDefaultTitle->setChecked(request.Title.empty());
  // Set directly as well, since toggled does not fire when Default already had this state.
  FTitle->setDisabled(request.Title.empty());
  UpdateOk();
  // Groups have been shown or hidden, so the dialog is resized to fit.
  adjustSize();
}

// A sensor entry hides every counter group and enables Ok at once. For a counter, the virtual
// radios appear only if the session has virtual channels. In new mode the source radios follow the
// session's data: ORC is enabled when it has ORC or lacks LTV. An LTV-only session therefore gets
// LTV checked, and a session with neither falls back to ORC.
void TextViewSelection::SessionChosen(int) {
  const TSessionItem* sensor = CurrentSensor();
  for (QGroupBox* group : FCounterGroups) group->setVisible(sensor == nullptr);
  if (sensor != nullptr) {
    FLtvType->hide();
    FLtvColumns->hide();
    PaintStrip(FStrip, sensor->Color());
    UpdateOk();
    return;
  }
  const TQMSessionItem* session = CurrentSession();
  if (session != nullptr) PaintStrip(FStrip, session->Color());
  // A hidden virtual radio counts as standard in TypeChosen and Choice, even while it is checked.
  FVirtual->setVisible(session != nullptr && session->ORC_DM().VirtualChannelCount() > 0);
  FLtvVirtual->setVisible(session != nullptr && session->LTV_DM().VirtualChannelCount() > 0);
  if (!FChangeMode && session != nullptr) {
    const bool ltv = session->HasLTV();
    const bool orc = session->HasORC() || !ltv;
    FOrcSource->setEnabled(orc);
    FLtvSource->setEnabled(ltv);
    // Blocked so that switching radios does not run SourceChosen early; it runs once at the end.
    const QSignalBlocker blocker(FLtvSource);
    (orc ? FOrcSource : FLtvSource)->setChecked(true);
  }
  SourceChosen();
}

bool TextViewSelection::LtvChosen() const { return FLtvSource->isChecked(); }

void TextViewSelection::SourceChosen() {
  // For a sensor the counter and LTV groups stay hidden as SessionChosen left them.
  if (CurrentSensor() != nullptr) return;
  const bool ltv = LtvChosen();
  FOrcType->setVisible(!ltv);
  FOrcColumns->setVisible(!ltv);
  // The LTV type only for a session with virtual LTV channels.
  FLtvType->setVisible(ltv && !FLtvVirtual->isHidden());
  FLtvColumns->setVisible(ltv);
  TypeChosen();
}

// Returns without touching the grid when no counter session is chosen. Each column box is enabled
// only when the data management delivers that text mode. In new mode the grid is reloaded from the
// session's real or virtual channel data. The maximum channel count falls back to
// TQM_ChannelData::kChannels when the chosen count is 0.
void TextViewSelection::TypeChosen() {
  TQMSessionItem* session = CurrentSession();
  if (session == nullptr) return;
  if (LtvChosen()) {
    const bool virtualChannels = FLtvVirtual->isChecked() && !FLtvVirtual->isHidden();
    const TLTV_DataManagement& ltv = session->LTV_DM();
    for (int kind = 0; kind < kLtvColumns; ++kind) {
      FLtvBoxes[static_cast<size_t>(kind)]->setEnabled(ltv.IsTextModeEnabled(static_cast<TTextModeLTV>(kind)));
    }
    if (!FChangeMode) {
      FChannels->Rules().SetData(virtualChannels ? session->VirtualLTVChannelData() : session->LTVChannelData());
    }
    const int count = virtualChannels ? ltv.VirtualChannelCount() : ltv.ChannelCount();
    FChannels->SetMaxChannels(count > 0 ? count : TQM_ChannelData::kChannels);
    FChannels->update();
    UpdateOk();
    return;
  }
  const bool virtualChannels = FVirtual->isChecked() && !FVirtual->isHidden();
  const TORC_DataManagement& dm = session->ORC_DM();
  for (int kind = 0; kind < kColumns; ++kind) {
    const bool delivered = dm.IsTextModeEnabled(static_cast<TTextModeORC>(kind));
    // The Phase column is also disabled for virtual channels.
    FColumnBoxes[static_cast<size_t>(kind)]->setEnabled(delivered && !(virtualChannels && kind == tmPhase));
  }
  if (!FChangeMode) {
    TQM_ChannelData& group = virtualChannels ? session->VirtualChannelData() : session->ChannelData();
    FChannels->Rules().SetData(group);
  }
  const int count = virtualChannels ? dm.VirtualChannelCount() : dm.ChannelCount();
  FChannels->SetMaxChannels(count > 0 ? count : TQM_ChannelData::kChannels);
  FChannels->update();
  UpdateOk();
}

void TextViewSelection::SetAllChannels(bool value) {
  // All channels up to kChannels are set, even beyond the grid's maximum; UpdateOk counts only up
  // to MaxChannels.
  for (int channel = 1; channel <= TQM_ChannelData::kChannels; ++channel) {
    FChannels->SetChannelEnabled(channel, value);
  }
  UpdateOk();
}

void TextViewSelection::UpdateOk() {
  // A sensor's view shows every value of the sensor.
  if (CurrentSensor() != nullptr) {
    FOk->setEnabled(true);
    return;
  }
  bool column = false;
  if (LtvChosen()) {
    // isHidden reflects only an explicit hide, so the two visible LTV boxes still count while
    // their group is hidden; only the hidden averages are skipped.
    for (const QCheckBox* box : FLtvBoxes) column = column || (!box->isHidden() && box->isEnabled() && box->isChecked());
  } else {
    for (const QCheckBox* box : FColumnBoxes) column = column || (box->isEnabled() && box->isChecked());
  }
  bool channel = false;
  const TQM_ChannelData& shown = FChannels->Data();
  for (int k = 1; k <= shown.MaxChannels(); ++k) channel = channel || shown.ChannelEnabled(k);
  // Ok needs at least one enabled, checked column and one enabled channel within the grid's
  // maximum.
  FOk->setEnabled(column && channel);
}

// With a sensor chosen, Session is nullptr and Ltv is false. Columns has six or four entries, and
// a box that is disabled is reported false even if checked. The virtual flag counts only while its
// radio is visible.
TTextViewChoice TextViewSelection::Choice() const {
  TTextViewChoice choice;
  choice.Session = CurrentSession();
  choice.Sensor = CurrentSensor();
  choice.Ltv = choice.Sensor == nullptr && LtvChosen();
  if (choice.Ltv) {
    choice.VirtualChannels = !FLtvVirtual->isHidden() && FLtvVirtual->isChecked();
    for (const QCheckBox* box : FLtvBoxes) choice.Columns.push_back(box->isEnabled() && box->isChecked());
  } else {
    choice.VirtualChannels = !FVirtual->isHidden() && FVirtual->isChecked();
    for (const QCheckBox* box : FColumnBoxes) choice.Columns.push_back(box->isEnabled() && box->isChecked());
  }
  choice.Channels = FChannels->Data();
  if (!FDefaultTitle->isChecked()) choice.Title = FTitle->text().toStdString();
  return choice;
}

}  // namespace orb
