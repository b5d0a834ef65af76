/*
 * Builds the dialog that turns a TLogDefinitionRequest into a TLogDefinition. The source combo and
 * part boxes pick a source and its parts. Add turns each picked part into a TPanel of type,
 * channel and card boxes kept in FPanels, and Remove drops every panel of the chosen source. Every
 * toggle calls Refresh, which rebuilds one TSimpleLogDefinition per panel through PanelSource to
 * decide Ok, the automatic file name and the device warning. accept repeats those checks, makes
 * the log folder and leaves the result in FResult for TakeDefinition.
 */
#include "ui/dialogs/LogDefinitionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/dialogs/DialogButtons.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// Caption i labels FPartBoxes[i], the box PartBox returns for the part whose value is i, so the
// order must follow TLogPanelPart; the fifth, empty one is hidden by SelectSource and shown
// nowhere in this file.
constexpr std::array<const char*, 5> kPartCaptions = {"Phase+Frequency ORC", "ORC Virtual", "Interval LTV",
                                                      "LTV Virtual", ""};
// Channel n goes to row (n-1)/8, column (n-1)%8, so channel 10 sits at row 1, column 1.
constexpr int kChannelColumns = 8;

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Every type of a Sensor panel gets the same caption; other parts take the caption LogTypeInfo
// gives for the type.
QString TypeCaption(TLogPanelPart part, int type) {
  if (part == TLogPanelPart::Sensor) return QStringLiteral("Sensor");
  return Text(LogTypeInfo(type)->Caption);
}

}  // namespace

// The closing steps run in this order so that SelectSource and Refresh already see a stored
// definition's panels and its switched-off automatic name.
LogDefinitionDialog::LogDefinitionDialog(QWidget* parent, const TUiSeams& seams, TLogDefinitionRequest request)
    : QDialog(parent),
      FSeams(seams),
      FRequest(std::move(request)),
      FSource(new QComboBox),
      FAdd(new QPushButton(QStringLiteral("Add"))),
      FRemove(new QPushButton(QStringLiteral("Remove"))),
      FPanelLayout(new QVBoxLayout),
      FAutoName(new QCheckBox(QStringLiteral("Generate file name automatically"))),
      FFileName(new QLineEdit),
      FBrowse(new QPushButton(QStringLiteral("Browse"))),
      FNameFormat(new QComboBox),
      FFileSize(new QComboBox),
      FAddHeader(new QCheckBox(QStringLiteral("Add Header"))),
      FEnabled(new QCheckBox(QStringLiteral("Open immediatly"))),
      FSyncTime(new QCheckBox(QStringLiteral("Sync Time"))),
      FDifferent(new QLabel(QString::fromLatin1(kDifferentDevices))),
      FOk(new QPushButton(QStringLiteral("Ok"))) {
  setWindowTitle(QStringLiteral("Define Log Configuration"));
  auto* layout = new QVBoxLayout(this);

  auto* sources = new QGroupBox(QStringLiteral("Source"));
  auto* sourceRow = new QHBoxLayout(sources);
  // Items follow FRequest.Sources one for one, so a combo index is also an index into Sources,
  // which SelectSource and FSelected rely on.
  for (const TLogSourceOffer& offer : FRequest.Sources) FSource->addItem(QString::fromStdString(LogSourceCaption(offer)));
  sourceRow->addWidget(FSource);
  for (size_t part = 0; part < FPartBoxes.size(); ++part) {
    FPartBoxes[part] = new QCheckBox(QString::fromLatin1(kPartCaptions[part]));
    sourceRow->addWidget(FPartBoxes[part]);
  }
  sourceRow->addStretch(1);
  sourceRow->addWidget(FAdd);
  sourceRow->addWidget(FRemove);
  layout->addWidget(sources);

  auto* panels = new QWidget;
  panels->setLayout(FPanelLayout);
  // The trailing stretch keeps panels packed at the top of the scroll area.
  FPanelLayout->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setWidget(panels);
  scroll->setMinimumHeight(260);
  layout->addWidget(scroll, 1);

  auto* file = new QGroupBox(QStringLiteral("Log File"));
  auto* fileGrid = new QGridLayout(file);
  fileGrid->addWidget(FAutoName, 0, 0, 1, 3);
  FFileName->setPlaceholderText(QStringLiteral("Actual date string yymmdd will be added"));
  FFileName->setToolTip(FFileName->placeholderText());
  fileGrid->addWidget(FFileName, 1, 0, 1, 2);
  fileGrid->addWidget(FBrowse, 1, 2);
  fileGrid->addWidget(new QLabel(QStringLiteral("Name format ")), 2, 0);
  FNameFormat->addItems({QStringLiteral("Name_Date"), QStringLiteral("Date_Name")});
  fileGrid->addWidget(FNameFormat, 2, 1);
  fileGrid->addWidget(new QLabel(QStringLiteral("Limit file size")), 3, 0);
  // accept uses this combo's index directly into TLogDefinition::kFileSizes, so the captions must
  // be in the same order as those sizes.
  for (const std::string_view caption : kLogFileSizeCaptions) FFileSize->addItem(Text(caption));
  fileGrid->addWidget(FFileSize, 3, 1);
  auto* switches = new QHBoxLayout;
  for (QCheckBox* box : {FAddHeader, FEnabled, FSyncTime}) switches->addWidget(box);
  switches->addStretch(1);
  fileGrid->addLayout(switches, 4, 0, 1, 3);
  layout->addWidget(file);
  FDifferent->setStyleSheet(QStringLiteral("color: #FF0000"));
  layout->addWidget(FDifferent);
  AddOkCancelRow(*this, *layout, FOk);

  FAutoName->setChecked(true);
  FAddHeader->setChecked(true);
  FEnabled->setChecked(true);
  connect(FSource, &QComboBox::currentIndexChanged, this, [this](int index) { SelectSource(index); });
  connect(FAdd, &QPushButton::clicked, this, [this] { AddChecked(); });
  connect(FRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(FAutoName, &QCheckBox::toggled, this, [this] { Refresh(); });
  // textEdited fires only for user typing, not for the setText in Refresh, so writing the
  // automatic name does not run Refresh again.
  connect(FFileName, &QLineEdit::textEdited, this, [this] { Refresh(); });
  connect(FBrowse, &QPushButton::clicked, this, [this] { Browse(); });

  if (FRequest.Definition != nullptr) LoadDefinition(*FRequest.Definition);
  SelectSource(FRequest.Sources.empty() ? -1 : 0);
  Refresh();
  resize(760, 620);
}

void LogDefinitionDialog::SelectSource(int offer) {
  FSelected = offer >= 0 && offer < static_cast<int>(FRequest.Sources.size()) ? offer : -1;
  // Any index outside Sources becomes -1. Setting the combo emits currentIndexChanged, which runs
  // SelectSource with the same index before this call goes on, with the same result.
  if (FSelected >= 0 && FSource->currentIndex() != FSelected) FSource->setCurrentIndex(FSelected);
  for (QCheckBox* box : FPartBoxes) box->hide();
  FAdd->setEnabled(FSelected >= 0);
  FRemove->setEnabled(FSelected >= 0);
  if (FSelected < 0) return;
  const TLogSourceOffer& chosen = FRequest.Sources[static_cast<size_t>(FSelected)];
  // A sensor source shows no part boxes; AddChecked adds all its parts without reading them.
  if (chosen.Sensor) return;
  // The ORC and LTV boxes always stand for a counter; the virtual ones only
  // when the session has such channels.
  const std::vector<TLogPanelPart> parts = LogPanelParts(chosen);
  const auto has = [&parts](TLogPanelPart part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); };
  // Counter starts checked when offered, LTV only when Counter is not: an offer with both checks
  // Counter alone, and one with LTV only checks LTV and leaves Counter disabled.
  for (const TLogPanelPart part : {TLogPanelPart::Counter, TLogPanelPart::LTV}) {
    PartBox(part).show();
    PartBox(part).setEnabled(has(part));
    PartBox(part).setChecked(has(part) && (part == TLogPanelPart::Counter || !has(TLogPanelPart::Counter)));
  }
  // Virtual boxes appear only when offered and always start unchecked.
  for (const TLogPanelPart part : {TLogPanelPart::CounterVirtual, TLogPanelPart::LTVVirtual}) {
    PartBox(part).setVisible(has(part));
    PartBox(part).setChecked(false);
  }
}

// A sensor contributes every part and a counter only its checked ones. A panel already present for
// the same offer Index and part is skipped, so pressing Add twice adds nothing new.
void LogDefinitionDialog::AddChecked() {
  if (FSelected < 0) return;
  const TLogSourceOffer& offer = FRequest.Sources[static_cast<size_t>(FSelected)];
  for (const TLogPanelPart part : LogPanelParts(offer)) {
    if (!offer.Sensor && !PartBox(part).isChecked()) continue;
    const bool present = std::any_of(FPanels.begin(), FPanels.end(), [&](const TPanel& panel) {
      return panel.Offer.Index == offer.Index && panel.Part == part;
    });
    if (!present) AddPanel(offer, part, nullptr);
  }
  Refresh();
}

// Removes panels of every part whose offer Index matches, whatever the part boxes show. Deleting
// the group box deletes the boxes and buttons inside it, and erase returns the next element.
void LogDefinitionDialog::RemoveSelected() {
  if (FSelected < 0) return;
  const int index = FRequest.Sources[static_cast<size_t>(FSelected)].Index;
  for (auto panel = FPanels.begin(); panel != FPanels.end();) {
    if (panel->Offer.Index != index) {
      ++panel;
      continue;
    }
    delete panel->Box;
    panel = FPanels.erase(panel);
  }
  Refresh();
}

// With start null every box starts unchecked; otherwise types come from start's log types,
// channels from IsEnabled row 1 and cards from row 3. Only the Counter part gets card boxes.
void LogDefinitionDialog::AddPanel(const TLogSourceOffer& offer, TLogPanelPart part,
                                   const TSimpleLogDefinition* start) {
  TPanel panel;
  panel.Offer = offer;
  panel.Part = part;
  panel.Box = new QGroupBox(QString::fromStdString(LogPanelName(offer.Letter, part)));
  auto* row = new QHBoxLayout(panel.Box);
  auto* types = new QVBoxLayout;
  for (const int type : LogPanelTypes(part)) {
    auto* box = new QCheckBox(TypeCaption(part, type));
    box->setChecked(start != nullptr && start->GetHasLogType(type));
    connect(box, &QCheckBox::toggled, this, [this] { Refresh(); });
    types->addWidget(box);
    panel.Types.emplace_back(type, box);
  }
  types->addStretch(1);
  row->addLayout(types);

  auto* channels = new QGridLayout;
  for (int channel = 1; channel <= kLogEnabledColumns; ++channel) {
    auto* box = new QCheckBox(QString::number(channel));
    box->setChecked(start != nullptr && start->IsEnabled(1, channel));
    connect(box, &QCheckBox::toggled, this, [this] { Refresh(); });
    channels->addWidget(box, (channel - 1) / kChannelColumns, (channel - 1) % kChannelColumns);
    panel.Channels[static_cast<size_t>(channel - 1)] = box;
  }
  panel.All = new QPushButton(QStringLiteral("Select All"));
  panel.None = new QPushButton(QStringLiteral("Select None"));
  // The select row sits below the last full channel row and the cards one row lower, two columns
  // each: card c starts at column (c-1)*2, so four cards fill columns 0 to 7.
  constexpr int kChannelRows = kLogEnabledColumns / kChannelColumns;
  auto* selection = new QHBoxLayout;
  selection->addWidget(panel.All);
  selection->addWidget(panel.None);
  selection->addStretch(1);
  channels->addLayout(selection, kChannelRows, 0, 1, kChannelColumns);
  // Other parts keep Cards all null, which CardBox returns and PanelSource reads as unchecked.
  if (part == TLogPanelPart::Counter) {
    for (int card = 1; card <= kCards; ++card) {
      auto* box = new QCheckBox(QStringLiteral("ODI card %1").arg(card));
      box->setChecked(start != nullptr && start->IsEnabled(3, card));
      connect(box, &QCheckBox::toggled, this, [this] { Refresh(); });
      channels->addWidget(box, kChannelRows + 1, (card - 1) * 2, 1, 2);
      panel.Cards[static_cast<size_t>(card - 1)] = box;
    }
  }
  row->addLayout(channels, 1);
  // The lambdas capture copies of the box pointers and count, not the panel, because push_back and
  // later additions can move TPanel objects inside FPanels.
  const std::array<QCheckBox*, kLogEnabledColumns> boxes = panel.Channels;
  const int count = LogPanelChannelCount(offer, part);
  connect(panel.All, &QPushButton::clicked, this, [boxes, count] {
    // A positive count checks the first min(count, kLogEnabledColumns) channels and clears the
    // rest; zero or less checks all. With count 5, channels 1 to 5 end checked. Each change runs
    // Refresh through toggled.
    const int last = count > 0 ? std::min(count, kLogEnabledColumns) : kLogEnabledColumns;
    for (int channel = 1; channel <= kLogEnabledColumns; ++channel) boxes[static_cast<size_t>(channel - 1)]->setChecked(channel <= last);
  });
  connect(panel.None, &QPushButton::clicked, this, [boxes] {
    for (QCheckBox* box : boxes) box->setChecked(false);
  });
  // Above the stretch at the end.
  FPanelLayout->insertWidget(FPanelLayout->count() - 1, panel.Box);
  FPanels.push_back(std::move(panel));
}

// Entries are recreated in stored order with the part LogPanelPartOf derives. The automatic name
// is then switched off so Refresh keeps the stored file name; PrependDate selects Date_Name at
// index 1.
void LogDefinitionDialog::LoadDefinition(const TLogDefinition& definition) {
  for (int i = 0; i < definition.GetCount(); ++i) {
    const TSimpleLogDefinition& source = *definition.GetDefinition(i);
    const auto offer = std::find_if(FRequest.Sources.begin(), FRequest.Sources.end(),
                                    [&source](const TLogSourceOffer& o) { return o.Index == source.Source(); });
    // A source whose session is gone cannot be shown or logged.
    if (offer == FRequest.Sources.end()) continue;
    AddPanel(*offer, LogPanelPartOf(source, offer->Sensor), &source);
  }
  FAutoName->setChecked(false);
  FFileName->setText(QString::fromStdString(definition.FileName()));
  FNameFormat->setCurrentIndex(definition.PrependDate() ? 1 : 0);
  FFileSize->setCurrentIndex(LogFileSizeIndex(definition.FileSize()));
  FAddHeader->setChecked(definition.AddHeader());
  FEnabled->setChecked(definition.Enabled());
  FSyncTime->setChecked(definition.Option());
}

QCheckBox* LogDefinitionDialog::TypeBox(int panel, int type) const {
  for (const auto& [bit, box] : FPanels[static_cast<size_t>(panel)].Types) {
    if (bit == type) return box;
  }
  return nullptr;
}

QCheckBox& LogDefinitionDialog::ChannelBox(int panel, int channel) const {
  return *FPanels[static_cast<size_t>(panel)].Channels[static_cast<size_t>(channel - 1)];
}

QCheckBox* LogDefinitionDialog::CardBox(int panel, int card) const {
  return FPanels[static_cast<size_t>(panel)].Cards[static_cast<size_t>(card - 1)];
}

// Each checked type sets bit type of the mask: types 0 and 3 give 9. Channels go to index 0 of the
// zero-initialised table, cards to index 2; each call builds a new object.
std::unique_ptr<TSimpleLogDefinition> LogDefinitionDialog::PanelSource(const TPanel& panel) const {
  uint32_t types = 0;
  for (const auto& [type, box] : panel.Types) types |= box->isChecked() ? 1u << type : 0u;
  TLogEnabledArray enabled{};
  for (size_t channel = 0; channel < panel.Channels.size(); ++channel) enabled[0][channel] = panel.Channels[channel]->isChecked();
  for (size_t card = 0; card < panel.Cards.size(); ++card) enabled[2][card] = panel.Cards[card] != nullptr && panel.Cards[card]->isChecked();
  return LogPanelSource(panel.Offer, panel.Part, types, enabled);
}

// Each letter once, in first-seen order: panels for A, B, A give "AB".
std::string LogDefinitionDialog::Letters() const {
  std::string letters;
  for (const TPanel& panel : FPanels) {
    if (letters.find(panel.Offer.Letter) == std::string::npos) letters += panel.Offer.Letter;
  }
  return letters;
}

// Only counter panels count; the first mismatch with the first counter panel's SerialNumber
// returns true, and fewer than two counter panels give false.
bool LogDefinitionDialog::CounterSerialsDiffer() const {
  const TPanel* first = nullptr;
  for (const TPanel& panel : FPanels) {
    if (panel.Offer.Sensor) continue;
    if (first == nullptr) first = &panel;
    else if (panel.Offer.SerialNumber != first->Offer.SerialNumber) return true;
  }
  return false;
}

void LogDefinitionDialog::Refresh() {
  const bool automatic = FAutoName->isChecked();
  FFileName->setReadOnly(automatic);
  FBrowse->setEnabled(!automatic);
  if (automatic) {
    // Only the first panel's types feed the name; with no panels the mask is 0.
    const uint32_t firstTypes = FPanels.empty() ? 0 : PanelSource(FPanels.front())->LogTypes();
    const std::string name = AutoLogFileName(firstTypes, Letters(), FRequest.Number);
    FFileName->setText(QString::fromStdString(FRequest.LogFolder.empty() ? name : (fs::path(FRequest.LogFolder) / name).string()));
  }
  // sources owns the objects panels points to, so it must outlive the LogDefinitionComplete call.
  std::vector<std::unique_ptr<TSimpleLogDefinition>> sources;
  std::vector<const TSimpleLogDefinition*> panels;
  for (const TPanel& panel : FPanels) {
    sources.push_back(PanelSource(panel));
    panels.push_back(sources.back().get());
  }
  FOk->setEnabled(LogDefinitionComplete(panels) && !FFileName->text().trimmed().isEmpty());
  FDifferent->setVisible(CounterSerialsDiffer());
}

// Without a dialogs seam nothing happens; the current text is the starting name, and a cancelled
// choice leaves it unchanged.
void LogDefinitionDialog::Browse() {
  if (FSeams.Dialogs == nullptr) return;
  const std::optional<std::string> name =
      FSeams.Dialogs->ChooseSaveFile(FFileName->text().toStdString(), "text files (*.txt);;all files (*)");
  if (!name) return;
  FFileName->setText(QString::fromStdString(*name));
  Refresh();
}

// Refresh runs first so the Ok state matches the widgets now; when Ok is off, the dialog stays
// open.
void LogDefinitionDialog::accept() {
  Refresh();
  if (!FOk->isEnabled()) return;
  const std::string name = FFileName->text().trimmed().toStdString();
  // A name without a folder skips this step. A relative folder is resolved against a given
  // ProgramFolder: "logs/run.txt" with ProgramFolder "prog" makes "prog/logs".
  fs::path folder = fs::path(name).parent_path();
  if (!folder.empty()) {
    const fs::path where = folder.is_relative() && !FRequest.ProgramFolder.empty() ? fs::path(FRequest.ProgramFolder) / folder : folder;
    std::error_code code;
    // These overloads do not throw; whether the folder exists afterwards decides, and a failure
    // names the folder as typed and keeps the dialog open.
    fs::create_directories(where, code);
    if (!fs::is_directory(where, code)) {
      if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(kInvalidPath + folder.string());
      return;
    }
  }
  auto definition = std::make_unique<TLogDefinition>();
  for (const TPanel& panel : FPanels) definition->AddDefinition(PanelSource(panel));
  definition->SetFileName(name);
  definition->SetPrependDate(FNameFormat->currentIndex() == 1);
  // A current index of -1 is clamped to the first size.
  definition->SetFileSize(TLogDefinition::kFileSizes[static_cast<size_t>(std::max(0, FFileSize->currentIndex()))]);
  definition->SetAddHeader(FAddHeader->isChecked());
  definition->SetEnabled(FEnabled->isChecked());
  definition->SetOption(FSyncTime->isChecked());
  definition->SetDifferentDevices(CounterSerialsDiffer());
  FResult = std::move(definition);
  QDialog::accept();
}

}  // namespace orb
