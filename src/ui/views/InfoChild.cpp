/*
 * Builds the session information window's controls: the mode and interval combos, scrambler radio
 * buttons, log file boxes, the LTV label, the Allan buttons and the PPI controls. Each sits in a
 * numbered frame made by NewPanel and stored in FPanels[1..7]; the Sync, Diff and "Show all"
 * buttons sit below them. User input goes out through the TInfoActions callbacks, each checked
 * before it is called. Device state comes back through the Set and Update methods, which change
 * widgets without calling them. A panel shows when FSet (set by SetPanelSet) says the session has
 * it and FShown (the user's choice) allows it; ArrangePanels rebuilds the layout whenever either
 * changes.
 */
#include "ui/views/InfoChild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

// The first six modes are always offered; the two raw data modes only when professional.
constexpr std::array<const char*, 8> kModes = {"Phase",           "Phase Average",   "Frequency", "Frequency Avg.",
                                               "Phase Difference", "Phase Avg Diff.", "Raw Data",  "Raw Data Avg."};
// Indexed by the session's interval index. Each text is padded to five characters, and the combo
// shows only the slice from minRate to maxRate.
constexpr std::array<const char*, 14> kRates = {"  1ms", "  2ms", "  5ms", " 10ms", " 20ms", " 50ms", "100ms",
                                                "200ms", "500ms", "   1s", "   2s", "   5s", "  10s", "  20s"};
// Marks a label whose choice the user made but the device has not yet confirmed. SetMode,
// SetRateIndex and SetScramblerIndex clear it.
constexpr const char* kEdited = "color: #FF0000";

}  // namespace

// FRateOffset is minRate clamped to 0..13. Example: minRate 3 and maxRate 20 give offset 3 and
// last 13, so the combo holds 11 entries from " 10ms" to "  20s", and combo entry 0 stands for
// interval index 3.
InfoChild::InfoChild(const TUiSeams& seams, TInfoActions actions, bool professional, int minRate, int maxRate,
                     QWidget* parent)
    : QWidget(parent),
      FSeams(seams),
      FActions(std::move(actions)),
      FRateOffset(std::clamp(minRate, 0, static_cast<int>(kRates.size()) - 1)),
      FModeLabel(new QLabel(QStringLiteral("Mode"))),
      FMode(new QComboBox),
      FRateLabel(new QLabel(QStringLiteral("Interval"))),
      FRate(new QComboBox),
      FPPI(new QCheckBox(QStringLiteral("Control PPI"))),
      FPPIOffset(new QLineEdit(QStringLiteral("0"))) {
  auto* layout = new QVBoxLayout(this);
  FPanelLayout = new QVBoxLayout;
  layout->addLayout(FPanelLayout);
  const int modes = professional ? 8 : 6;
  for (int mode = 0; mode < modes; ++mode) FMode->addItem(QString::fromLatin1(kModes[static_cast<size_t>(mode)]));
  // Clamping to at least FRateOffset keeps one entry even when maxRate is below minRate.
  const int last = std::clamp(maxRate, FRateOffset, static_cast<int>(kRates.size()) - 1);
  for (int rate = FRateOffset; rate <= last; ++rate) FRate->addItem(QString::fromLatin1(kRates[static_cast<size_t>(rate)]));
  // Strong focus plus the event filter means a wheel changes a combo only after it was clicked or
  // tabbed into.
  for (QComboBox* box : {FMode, FRate}) {
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
    // Both combos start empty until SetMode or SetRateIndex reports the device's state.
    box->setCurrentIndex(-1);
    // "activated" comes from the user only, never from SetMode / SetRateIndex.
    connect(box, &QComboBox::activated, this, [this, box](int index) { Chosen(box, index); });
  }
  // Panel numbers: 1 mode, 2 interval, 3 scrambler, 4 log files, 5 LTV, 6 Allan, 7 PPI. Index 0
  // stays null.
  FPanels[1] = NewPanel(1, FModeLabel, FMode);
  FPanels[2] = NewPanel(2, FRateLabel, FRate);
  // The PPI body is built here but framed as panel 7 further down.
  auto* ppi = new QWidget;
  auto* grid = new QGridLayout(ppi);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* plus = new QPushButton(QStringLiteral("+"));
  auto* minus = new QPushButton(QStringLiteral("-"));
  grid->addWidget(FPPI, 0, 0, 1, 3);
  grid->addWidget(FPPIOffset, 1, 0);
  grid->addWidget(plus, 1, 1);
  grid->addWidget(minus, 1, 2);
  FPanels[3] = NewScramblerPanel();
  FPanels[4] = NewLogPanel(professional);
  FLTV = new QLabel(QStringLiteral("Channels: -"));
  FPanels[5] = NewPanel(5, new QLabel(QStringLiteral("LTV")), FLTV);
  FPanels[6] = NewAllanPanel();
  FPanels[7] = NewPanel(7, new QLabel(QStringLiteral("PPI")), ppi);
  FPPIOffset->installEventFilter(this);
  // Unticking sends "off" with the last accepted offset. Ticking first validates the edit; if that
  // fails, TakePPIOffset unticks the box again and nothing is sent.
  connect(FPPI, &QCheckBox::clicked, this, [this](bool checked) {
    if (!checked) {
      if (FActions.PPI) FActions.PPI(false, FPPIoffset);
    } else if (TakePPIOffset() && FActions.PPI) {
      FActions.PPI(true, FPPIoffset);
    }
  });
  connect(plus, &QPushButton::clicked, this, [this] { StepPPIOffset(1); });
  connect(minus, &QPushButton::clicked, this, [this] { StepPPIOffset(-1); });
  FSync = new QPushButton(QStringLiteral("Sync Enable"));
  FDiff = new QPushButton(QStringLiteral("Diff Reset"));
  FShowAll = new QPushButton(QStringLiteral("Show all"));
  FShowAll->setObjectName(QStringLiteral("ShowAll"));
  for (QPushButton* button : {FSync, FDiff, FShowAll}) layout->addWidget(button);
  connect(FSync, &QPushButton::clicked, this, [this] { if (FActions.SyncEnable) FActions.SyncEnable(); });
  connect(FDiff, &QPushButton::clicked, this, [this] { if (FActions.DiffReset) FActions.DiffReset(); });
  connect(FShowAll, &QPushButton::clicked, this, [this] { ShowAllOrLess(); });
  layout->addStretch(1);
  // Every panel starts wanted by the user; ReadSettings can change that later.
  FShown.fill(true);
  // This comes last because SetPanelSet drops panels whose frame is still null, and it runs the
  // first ArrangePanels.
  SetPanelSet(InfoPanelSet(TInfoSessionKind::Counter, false, true, professional));
}

// Object names carry the panel number ("Panel_3", "PanelClose_3"). The close button hides the
// panel and reports PanelShown(panel, false) so the owner can record the choice.
QWidget* InfoChild::NewPanel(int panel, QLabel* title, QWidget* body) {
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setObjectName(QStringLiteral("Panel_%1").arg(panel));
  auto* layout = new QVBoxLayout(frame);
  auto* titleRow = new QHBoxLayout;
  auto* close = new QToolButton;
  close->setText(QStringLiteral("  X  "));
  close->setObjectName(QStringLiteral("PanelClose_%1").arg(panel));
  close->setAutoRaise(true);
  titleRow->addWidget(title);
  titleRow->addStretch(1);
  titleRow->addWidget(close);
  layout->addLayout(titleRow);
  layout->addWidget(body);
  connect(close, &QToolButton::clicked, this, [this, panel] {
    ShowPanel(panel, false);
    if (FActions.PanelShown) FActions.PanelShown(panel, false);
  });
  return frame;
}

// A click sends its index, 0 to 2, and turns the label red until SetScramblerIndex confirms.
QWidget* InfoChild::NewScramblerPanel() {
  FScramblerLabel = new QLabel(QStringLiteral("Scrambler"));
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  constexpr std::array<const char*, 3> kCaptions = {"Off", "Auto", "Trim"};
  for (size_t index = 0; index < kCaptions.size(); ++index) {
    auto* button = new QRadioButton(QString::fromLatin1(kCaptions[index]));
    FScrambler[index] = button;
    row->addWidget(button);
    // "clicked" comes from the user only, never from SetScramblerIndex.
    connect(button, &QRadioButton::clicked, this, [this, index] {
      FScramblerLabel->setStyleSheet(QString::fromLatin1(kEdited));
      if (FActions.Scrambler) FActions.Scrambler(static_cast<int>(index));
    });
  }
  return NewPanel(3, FScramblerLabel, body);
}

// Grid row 0 holds the "none defined" label and the log boxes start at row 1. The debug switches
// exist only when professional; otherwise FDebug, FStream and FTestReports stay null.
QWidget* InfoChild::NewLogPanel(bool professional) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  FLogGrid = new QGridLayout;
  column->addLayout(FLogGrid);
  FNoLogs = new QLabel(QStringLiteral("none defined"));
  FLogGrid->addWidget(FNoLogs, 0, 0);
  if (professional) {
    auto* switches = new QHBoxLayout;
    FDebug = new QCheckBox(QStringLiteral("Debug"));
    FStream = new QCheckBox(QStringLiteral("Stream"));
    FTestReports = new QCheckBox(QStringLiteral("Test Reports"));
    for (QCheckBox* box : {FDebug, FStream, FTestReports}) {
      switches->addWidget(box);
      connect(box, &QCheckBox::clicked, this, [this] { SendDebugSwitches(); });
    }
    column->addLayout(switches);
  }
  return NewPanel(4, new QLabel(QStringLiteral("Log Files")), body);
}

QWidget* InfoChild::NewAllanPanel() {
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  FAllanRestart = new QPushButton(QStringLiteral("Restart"));
  FAllanRestart->setToolTip(QStringLiteral("Restart Allan Calculation"));
  FAllanClear = new QPushButton(QStringLiteral("Clear"));
  row->addWidget(FAllanRestart);
  row->addWidget(FAllanClear);
  connect(FAllanRestart, &QPushButton::clicked, this, [this] { if (FActions.AllanRestart) FActions.AllanRestart(); });
  connect(FAllanClear, &QPushButton::clicked, this, [this] { if (FActions.AllanClear) FActions.AllanClear(); });
  return NewPanel(6, new QLabel(QStringLiteral("Allan Deviation")), body);
}

// Sends all three states together, whichever box was clicked.
void InfoChild::SendDebugSwitches() {
  if (FActions.DebugSwitches) FActions.DebugSwitches(FDebug->isChecked(), FStream->isChecked(), FTestReports->isChecked());
}

// Value 3 disables all three buttons and leaves none checked, since no index equals 3. Example: 1
// checks "Auto" and enables all three.
void InfoChild::SetScramblerIndex(int scrambler) {
  const bool inUse = scrambler == 3;
  FScramblerLabel->setText(inUse ? QStringLiteral("Scrambler (in use)") : QStringLiteral("Scrambler"));
  FScramblerLabel->setStyleSheet(QString());
  for (size_t index = 0; index < FScrambler.size(); ++index) {
    FScrambler[index]->setEnabled(!inUse);
    // An exclusive group would not let every button go unchecked.
    FScrambler[index]->setAutoExclusive(false);
    FScrambler[index]->setChecked(static_cast<int>(index) == scrambler);
    FScrambler[index]->setAutoExclusive(true);
  }
}

void InfoChild::UpdateLogDefinitions(const std::vector<TLogEntry>& entries) {
  // The boxes are rebuilt on every call; deleting a box also takes it out of the grid.
  for (QCheckBox* box : FLogBoxes) delete box;
  FLogBoxes.clear();
  FNoLogs->setVisible(entries.empty());
  // Two boxes per row.
  for (size_t i = 0; i < entries.size(); ++i) {
    const int dIndex = entries[i].DefIndex;
    // The caption counts from one (DefIndex 0 gives "Log 1"), but the callback gets DefIndex
    // itself, not the box's position.
    auto* box = new QCheckBox(QStringLiteral("Log %1").arg(dIndex + 1));
    box->setChecked(entries[i].Enabled);
    connect(box, &QCheckBox::clicked, this, [this, dIndex](bool open) { if (FActions.LogFile) FActions.LogFile(dIndex, open); });
    // Example: i = 0 goes to row 1, column 0; i = 1 to row 1, column 1; i = 2 to row 2, column 0.
    FLogGrid->addWidget(box, static_cast<int>(i / 2) + 1, static_cast<int>(i % 2));
    FLogBoxes.push_back(box);
  }
}

void InfoChild::UpdateDebugLog(bool debug, bool stream, bool testReports) {
  // The switches are null when the widget was not built as professional.
  if (FDebug == nullptr) return;
  FDebug->setChecked(debug);
  FStream->setChecked(stream);
  FTestReports->setChecked(testReports);
}

void InfoChild::SetLTVChannels(int count) {
  FLTV->setText(count < 0 ? QStringLiteral("Channels: -") : QStringLiteral("Channels: %1").arg(count));
}

// Clears Has for any panel without a built frame and counts the rest. ShowAllOrLess and
// ArrangePanels compare against that count.
void InfoChild::SetPanelSet(const TInfoPanelSet& set) {
  FSet = set;
  FSet.AllPanelCount = 0;
  for (int panel = 1; panel <= kInfoPanels; ++panel) {
    bool& has = FSet.Has[static_cast<size_t>(panel)];
    has = has && FPanels[static_cast<size_t>(panel)] != nullptr;
    FSet.AllPanelCount += has ? 1 : 0;
  }
  ArrangePanels();
}

bool InfoChild::HasPanel(int panel) const {
  return panel >= 1 && panel <= kInfoPanels && FSet.Has[static_cast<size_t>(panel)];
}

bool InfoChild::PanelVisible(int panel) const { return HasPanel(panel) && FShown[static_cast<size_t>(panel)]; }

// FShown changes only for panels the session has.
void InfoChild::ShowPanel(int panel, bool visible) {
  if (!HasPanel(panel)) return;
  FShown[static_cast<size_t>(panel)] = visible;
  ArrangePanels();
}

// If every panel the session has is visible, all are hidden ("Show less"); otherwise only the
// hidden ones are shown. Panels already in the target state are skipped, and each change is
// reported through PanelShown. Example: 5 panels with 3 visible shows the other 2.
void InfoChild::ShowAllOrLess() {
  const bool allShown = static_cast<int>(PanelOrder().size()) == FSet.AllPanelCount;
  for (int panel = 1; panel <= kInfoPanels; ++panel) {
    if (!HasPanel(panel) || PanelVisible(panel) != allShown) continue;
    ShowPanel(panel, !allShown);
    if (FActions.PanelShown) FActions.PanelShown(panel, !allShown);
  }
}

// Slot 0 stays false; InfoPanelOrder decides the order of the visible panels.
std::vector<int> InfoChild::PanelOrder() const {
  std::array<bool, kInfoPanels + 1> visible{};
  for (int panel = 1; panel <= kInfoPanels; ++panel) visible[static_cast<size_t>(panel)] = PanelVisible(panel);
  return InfoPanelOrder(visible);
}

// Takes every built frame out of the layout and hides it, then adds back the visible ones in
// PanelOrder's order, so a change in order or visibility always takes effect.
void InfoChild::ArrangePanels() {
  for (QWidget* panel : FPanels) {
    if (panel == nullptr) continue;
    FPanelLayout->removeWidget(panel);
    panel->hide();
  }
  const std::vector<int> order = PanelOrder();
  for (const int panel : order) {
    QWidget* frame = FPanels[static_cast<size_t>(panel)];
    FPanelLayout->addWidget(frame);
    frame->show();
  }
  for (QPushButton* button : {FSync, FDiff, FShowAll}) button->setVisible(FSet.Buttons);
  // The caption is "Show less" when every panel the session has is visible.
  FShowAll->setText(static_cast<int>(order.size()) == FSet.AllPanelCount ? QStringLiteral("Show less")
                                                                          : QStringLiteral("Show all"));
}

// A missing key counts as shown. Panels the session lacks still stay hidden, because PanelVisible
// also needs HasPanel.
void InfoChild::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  for (int panel = 1; panel <= kInfoPanels; ++panel) {
    FShown[static_cast<size_t>(panel)] = settings.GetValue(prefix + "Panel_" + IntToText(panel), true);
  }
  ArrangePanels();
}

// Saves PanelVisible rather than FShown, so every panel the session lacks is stored as false.
void InfoChild::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  for (int panel = 1; panel <= kInfoPanels; ++panel) {
    settings.SetValue(prefix + "Panel_" + IntToText(panel), PanelVisible(panel));
  }
}

// An interval entry is turned back into an interval index: entry 0 with FRateOffset 3 sends 3.
void InfoChild::Chosen(QComboBox* box, int index) {
  if (box == FMode) {
    FModeLabel->setStyleSheet(QString::fromLatin1(kEdited));
    if (FActions.Mode) FActions.Mode(index);
  } else {
    FRateLabel->setStyleSheet(QString::fromLatin1(kEdited));
    if (FActions.Rate) FActions.Rate(index + FRateOffset);
  }
}

// A mode at or past the combo's count (6 or 7 when not professional) clears the selection, though
// FModeIndex still keeps it.
void InfoChild::SetMode(int mode) {
  FModeIndex = mode;
  FMode->setCurrentIndex(mode < FMode->count() ? mode : -1);
  FModeLabel->setStyleSheet(QString());
}

// Example: offset 3 and interval index 5 select combo entry 2, " 50ms". An index outside the slice
// clears the selection.
void InfoChild::SetRateIndex(int rateIndex) {
  FRateIndex = rateIndex;
  const int entry = rateIndex - FRateOffset;
  FRate->setCurrentIndex(entry >= 0 && entry < FRate->count() ? entry : -1);
  FRateLabel->setStyleSheet(QString());
}

// Accepts whole numbers from -20000 to 20000 inclusive. On failure it tells the user, puts back
// the last accepted offset and unticks PPI, without sending an action.
bool InfoChild::TakePPIOffset() {
  const std::string text = FPPIOffset->text().toStdString();
  int32_t value = 0;
  if (TryTextToInt32(text, value) && value >= -kPPIOffsetLimit && value <= kPPIOffsetLimit) {
    FPPIoffset = value;
    return true;
  }
  if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(kInvalidPPIOffset + text);
  FPPIOffset->setText(QString::number(FPPIoffset));
  FPPI->setChecked(false);
  return false;
}

// Example: 19999 + 1 gives 20000, which is not below the limit, so the offset wraps to 0. A new
// offset is sent only while PPI is ticked.
void InfoChild::StepPPIOffset(int delta) {
  const int next = FPPIoffset + delta;
  // The steps stay one inside the limits of typed values.
  FPPIoffset = next > -kPPIOffsetLimit && next < kPPIOffsetLimit ? next : 0;
  FPPIOffset->setText(QString::number(FPPIoffset));
  if (FPPI->isChecked() && FActions.PPI) FActions.PPI(true, FPPIoffset);
}

bool InfoChild::eventFilter(QObject* watched, QEvent* event) {
  // A wheel over a combo without the focus would change the device's state
  // while the user only scrolls past it.
  if (event->type() == QEvent::Wheel && watched != FPPIOffset) {
    // Only the two combos and the PPI edit have this filter, so here watched is a combo. Returning
    // true discards the wheel event.
    return !static_cast<QWidget*>(watched)->hasFocus();
  }
  // From here on, only key presses in the PPI edit are handled.
  if (watched != FPPIOffset || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // Enter is swallowed even when the offset is rejected.
    if (TakePPIOffset() && FPPI->isChecked() && FActions.PPI) FActions.PPI(true, FPPIoffset);
    return true;
  }
  const QString text = key->text();
  if (key->key() == Qt::Key_Backspace || text.isEmpty()) return false;
  // A '-' is allowed at any position; TakePPIOffset checks the whole text when it is committed.
  // Any other key with text beeps and is swallowed.
  if (text.size() == 1 && (text[0].isDigit() || text[0] == QLatin1Char('-'))) return false;
  if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
  return true;
}

}  // namespace orb
