/*
 * Shows up to kCards digital-input cards. Each card is a SignalPanel of lamps plus four byte-value
 * labels. UpdateDisplay copies the card count and input levels from the ORC data under its lock,
 * shows that many cards, and passes new levels to a card's lamps only when they changed. Clicking
 * a lamp passes the click to that card's lamps. Orientation and the side of bit 0 change the
 * layout and the minimum size. The settings keep the orientation, the side of bit 0 and a mask of
 * inactive inputs per card.
 */
#include "ui/views/ODIView.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "data/ORC_DataManagement.h"
#include "debuglog/LogUnit.h"
#include "session/ORB_Sessions.h"
#include "session/SessionKeys.h"
#include "settings/App_Settings.h"
#include "ui/dialogs/DigitalInputNames.h"
#include "ui/widgets/SignalPanel.h"

namespace orb {
namespace {

// Height of the colour strip; LayOutCards also adds it to the minimum height.
constexpr int kStripHeight = 8;
constexpr const char* kShowAll = "Show All";
constexpr const char* kShowLess = "Show Less";

}  // namespace

// All kCards card boxes are created up front and stay hidden until SetBoardCount shows them. Each
// lamp connection captures its 1-based card number by value.
ODIView::ODIView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent)
    : ViewBase(vkODI, session, seams, parent),
      FCardArea(new QWidget(this)),
      FBottom(new QWidget(this)),
      FShowAllButton(new QPushButton(QString::fromLatin1(kShowLess))),
      FBit0Left(new QRadioButton(QStringLiteral("Left/Top"))),
      FBit0Right(new QRadioButton(QStringLiteral("Right/Bottom"))) {
  SetDefaultTitle("Digital Inputs");
  auto* strip = new QWidget(this);
  strip->setFixedHeight(kStripHeight);
  strip->setAutoFillBackground(true);
  for (int card = 1; card <= kCards; ++card) {
    TCard& c = FCards[static_cast<size_t>(card - 1)];
    c.Box = new QWidget(FCardArea);
    c.Lamps = new SignalPanel(c.Box);
    auto* row = new QHBoxLayout(c.Box);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(c.Lamps, 1);
    for (QLabel*& label : c.Values) {
      label = new QLabel(c.Box);
      label->setMinimumWidth(60);
      row->addWidget(label);
    }
    c.Box->hide();
    connect(c.Lamps, &SignalPanel::lampClicked, this, [this, card](int input) { ClickLamp(card, input); });
  }
  LayOutCards();

  auto* bottom = new QHBoxLayout(FBottom);
  bottom->setContentsMargins(4, 2, 4, 2);
  auto* legend = new QLabel(QStringLiteral("input low / input high"));
  bottom->addWidget(legend);
  auto* orientation = new QPushButton(QStringLiteral("Change Orientation"));
  auto* clear = new QPushButton(QStringLiteral("Clear Changes"));
  bottom->addWidget(orientation);
  bottom->addWidget(FShowAllButton);
  bottom->addWidget(clear);
  auto* bit0 = new QGroupBox(QStringLiteral("Bit0"));
  auto* bitRow = new QHBoxLayout(bit0);
  bitRow->addWidget(FBit0Left);
  bitRow->addWidget(FBit0Right);
  FBit0Left->setChecked(true);
  bottom->addWidget(bit0);
  bottom->addStretch(1);
  connect(orientation, &QPushButton::clicked, this, &ODIView::ChangeOrientation);
  connect(clear, &QPushButton::clicked, this, &ODIView::ClearChanges);
  connect(FShowAllButton, &QPushButton::clicked, this, [this] { SetShowAll(!FShowAllSignals); });
  connect(FBit0Left, &QRadioButton::toggled, this, [this](bool on) { SetLowBitFirst(on); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(strip);
  layout->addWidget(FCardArea, 1);
  layout->addWidget(FBottom);
  SetBaseControls(1, strip, nullptr);
  SetBottomPanel(FBottom);
  if (session != nullptr) UpdateSession(1);
}

bool ODIView::CardShown(int card) const { return card >= 1 && card <= FBoardCount; }

// The card number is clamped to 1..kCards, so an out-of-range number gets the first or last card.
SignalPanel& ODIView::Card(int card) const { return *FCards[static_cast<size_t>(std::clamp(card, 1, kCards) - 1)].Lamps; }

QLabel& ODIView::ValueLabel(int card, int byte) const {
  return *FCards[static_cast<size_t>(std::clamp(card, 1, kCards) - 1)].Values[static_cast<size_t>(std::clamp(byte, 1, 4) - 1)];
}

uint32_t ODIView::Inactive(int card) const { return Card(card).Lamps().Inactive(); }

// The old layout is deleted and a new one built; the cards keep FCardArea as their parent. In
// horizontal mode the cards are stacked top to bottom at 542 px minimum width, and each card adds
// 36 px of height with bit 0 on the left or 56 px otherwise. Example: 2 cards with bit 0 on the
// left give 72 + 8 + 39 = 119 px. Vertical mode is fixed at 374 by 469.
void ODIView::LayOutCards() {
  delete FCardArea->layout();
  auto* layout = new QBoxLayout(FHorizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, FCardArea);
  layout->setContentsMargins(0, 0, 0, 0);
  for (TCard& card : FCards) {
    card.Lamps->SetHorizontal(FHorizontal);
    layout->addWidget(card.Box);
  }
  layout->addStretch(1);
  setMinimumSize(FHorizontal ? 542 : 374,
                 FHorizontal ? (FLowBitFirst ? 36 : 56) * std::max(1, FBoardCount) + kStripHeight + 39 : 469);
}

void ODIView::SetBoardCount(int count) {
  // Counts are clamped to 0..kCards; an unchanged count does nothing.
  count = std::clamp(count, 0, kCards);
  if (count == FBoardCount) return;
  LogDebug(Session(1) != nullptr ? Session(1)->LogId() : 0,
           "TODIChild[" + IntToText(Tag()) + "].ODICount=" + IntToText(count));
  FBoardCount = count;
  for (int card = 1; card <= kCards; ++card) FCards[static_cast<size_t>(card - 1)].Box->setVisible(card <= count);
  TakeNames();
  LayOutCards();
}

// Names are loaded for all kCards cards, including hidden ones.
void ODIView::TakeNames() {
  const TQMSessionItem* session = Session(1);
  if (session == nullptr) return;
  for (int card = 1; card <= kCards; ++card) {
    std::array<std::string, TSignalLamps::kInputs> names;
    for (int bit = 0; bit < TSignalLamps::kInputs; ++bit) names[static_cast<size_t>(bit)] = session->ODISigName(card, bit);
    Card(card).SetNames(names);
  }
}

void ODIView::ODICount() {
  if (const TQMSessionItem* session = Session(1)) SetBoardCount(session->ORC_DM().ODICount());
}

void ODIView::UpdateLabels(int card) {
  const uint32_t levels = Card(card).Lamps().High();
  for (int byte = 1; byte <= 4; ++byte) {
    const QString text = QString::fromStdString(ByteLabel(levels, byte));
    // A label is set only when its text differs.
    if (ValueLabel(card, byte).text() != text) ValueLabel(card, byte).setText(text);
  }
}

void ODIView::UpdateDisplay() {
  TQMSessionItem* session = Session(1);
  if (session == nullptr || InSessionChange(1)) return;
  const TORC_DataManagement& dm = session->ORC_DM();
  std::array<uint32_t, kCards> levels{};
  int count = 0;
  {
    // Count and levels are copied under the lock; cards past kCards are ignored.
    const auto lock = dm.Lock();
    count = dm.ODICount();
    for (int card = 1; card <= std::min(count, kCards); ++card) levels[static_cast<size_t>(card - 1)] = dm.GetODI(card);
  }
  SetBoardCount(count);
  for (int card = 1; card <= FBoardCount; ++card) {
    TCard& c = FCards[static_cast<size_t>(card - 1)];
    TSignalLamps& lamps = c.Lamps->Lamps();
    const uint32_t now = levels[static_cast<size_t>(card - 1)];
    // A card that already has levels is skipped while they stay the same.
    if (lamps.LevelSet() && now == lamps.High()) continue;
    // Before a card's first levels, the inactive mask read from the settings is applied again.
    if (!lamps.LevelSet() && c.InactiveRead != 0) lamps.SetInactive(c.InactiveRead);
    lamps.SetSignalLevels(now);
    UpdateLabels(card);
    c.Lamps->Refresh();
  }
}

void ODIView::ClickLamp(int card, int input) {
  // Clicks on hidden cards are ignored.
  if (!CardShown(card)) return;
  TSignalLamps& lamps = Card(card).Lamps();
  const uint32_t before = lamps.Inactive();
  lamps.Click(input);
  // The first input switched off on a card hides the inactive ones.
  if (before == 0 && lamps.Inactive() != 0) SetShowAll(false);
  Card(card).updateGeometry();
  Card(card).Refresh();
}

void ODIView::ClearChanges() {
  for (int card = 1; card <= FBoardCount; ++card) {
    Card(card).Lamps().ClearChanges();
    Card(card).Refresh();
  }
}

void ODIView::SetShowAll(bool value) {
  FShowAllSignals = value;
  // The button names the other choice: "Show All" while the inactive inputs are hidden.
  FShowAllButton->setText(QString::fromLatin1(value ? kShowLess : kShowAll));
  for (TCard& card : FCards) card.Lamps->SetShowAll(value);
}

void ODIView::ChangeOrientation() {
  FHorizontal = !FHorizontal;
  LayOutCards();
  // A separate frame swaps its width and height with the orientation.
  if (QWidget* frame = Frame(); frame != this) frame->resize(frame->height(), frame->width());
}

void ODIView::SetLowBitFirst(bool value) {
  FLowBitFirst = value;
  {
    // The blockers keep setChecked from firing toggled and calling this method again.
    const QSignalBlocker left(FBit0Left);
    const QSignalBlocker right(FBit0Right);
    FBit0Left->setChecked(value);
    FBit0Right->setChecked(!value);
  }
  for (TCard& card : FCards) {
    card.Lamps->SetLowBitFirst(value);
    // The byte labels are shown only when bit 0 is on the right or at the bottom.
    for (QLabel* label : card.Values) label->setVisible(!value);
  }
  LayOutCards();
}

void ODIView::OpenNamesDialog() {
  TQMSessionItem* session = Session(1);
  if (session == nullptr) return;
  DigitalInputNames dialog(this);
  dialog.Load(*session);
  // Names are stored only when the dialog is accepted, and the lamps then take the new names.
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.Store(*session);
  TakeNames();
}

void ODIView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Digital Input Names..."), this, &ODIView::OpenNamesDialog);
  menu.exec(event->globalPos());
}

void ODIView::SetActive(bool active) { FBottom->setVisible(active); }

// The base class binds first; only base 1 is handled further. Without a session, the frame is
// closed through the event loop.
void ODIView::UpdateSession(int base) {
  ViewBase::UpdateSession(base);
  if (base != 1) return;
  if (Session(1) == nullptr) {
    LogDebug(0, "TTextChild[" + IntToText(Tag()) + "].UpdateSession: not a QMSession -> close text window");
    QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
    return;
  }
  TakeNames();
  ODICount();
}

void ODIView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  // The orientation is toggled only when the stored one differs.
  if (settings.GetValue(prefix + "Horizontal", true) != FHorizontal) ChangeOrientation();
  // Any value other than "Right", including a missing key, puts bit 0 on the left.
  SetLowBitFirst(settings.GetValue(prefix + "Bit0", "Left") != "Right");
  for (int card = 1; card <= kCards; ++card) {
    // The mask starts at 0 and only its low 32 bits are kept; a nonzero mask hides the inactive
    // inputs.
    int64_t mask = 0;
    TryTextToInt64(settings.GetValue(prefix + "ODI" + IntToText(card) + "_Inactive", "0"), mask);
    TCard& c = FCards[static_cast<size_t>(card - 1)];
    c.InactiveRead = static_cast<uint32_t>(mask & 0xFFFFFFFF);
    c.Lamps->Lamps().SetInactive(c.InactiveRead);
    if (c.InactiveRead != 0) SetShowAll(false);
  }
}

void ODIView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  settings.SetValue(prefix + "Horizontal", FHorizontal);
  settings.SetValue(prefix + "Bit0", std::string(FLowBitFirst ? "Left" : "Right"));
  for (int card = 1; card <= kCards; ++card) {
    // The masks of all kCards cards are stored, including hidden ones.
    settings.SetValue(prefix + "ODI" + IntToText(card) + "_Inactive", IntToText(Inactive(card)));
  }
}

}  // namespace orb
