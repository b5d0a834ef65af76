/*
 * Edits a working list of e-mail notifications, FItems, built from copies of a notification list.
 * The upper fields, the combo boxes and one check list per class (shown through a stacked widget
 * picked by the class combo box) describe a notification; AddFromFields checks them, builds a
 * TNotification, appends it, and ShowDefined rebuilds the table from FItems. Selecting a table row
 * loads that entry back into the fields; Change removes the selected entry and re-adds it from the
 * fields, and Remove deletes it. FChecking stops the check-state cascade in Toggled from running
 * while code sets check states itself.
 */
#include "ui/dialogs/EMailNotifications.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/dialogs/DialogButtons.h"

namespace orb {

namespace {

// The class combo box index is cast straight to TNotifyClass and used as the stack index, so these
// captions must stay in the order of the lists added below.
constexpr const char* kClassCaptions[] = {"Error, Warning", "Info", "Internal Hardware Error",
                                          "Internal Software Error"};
// Each check-list item stores its message code under this role; AddFromFields and Load compare
// against it.
constexpr int kCodeRole = Qt::UserRole;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

EMailNotifications::EMailNotifications(QWidget* parent, const TUiSeams& seams,
                                       const std::vector<TNotifySession>& sessions)
    : QDialog(parent),
      FSeams(seams),
      FSessions(sessions),
      FAddress(new QLineEdit),
      FSubject(new QLineEdit(QString::fromLatin1(kDefaultNotificationSubject.data(),
                                                 static_cast<int>(kDefaultNotificationSubject.size())))),
      FSource(new QComboBox),
      FNotify(new QComboBox),
      FClass(new QComboBox),
      FStack(new QStackedWidget),
      FLists{},
      FAdditional(new QPlainTextEdit),
      FDefined(new QTableWidget(0, 6)),
      FAdd(new QPushButton(QStringLiteral("Add"))),
      FRemove(new QPushButton(QStringLiteral("Remove"))),
      FChange(new QPushButton(QStringLiteral("Change"))) {
  setWindowTitle(QStringLiteral("Email Notifications"));
  auto* layout = new QVBoxLayout(this);

  auto* email = new QGroupBox(QStringLiteral(" Email: "));
  auto* emailRow = new QHBoxLayout(email);
  auto* emailFields = new QFormLayout;
  emailFields->addRow(QStringLiteral("Address"), FAddress);
  emailFields->addRow(QStringLiteral("Subject"), FSubject);
  emailRow->addLayout(emailFields, 1);
  auto* emailButtons = new QVBoxLayout;
  for (QPushButton* button : {FAdd, FRemove, FChange}) emailButtons->addWidget(button);
  emailRow->addLayout(emailButtons);
  layout->addWidget(email);

  auto* message = new QGroupBox(QStringLiteral(" Message: "));
  auto* messageRow = new QHBoxLayout(message);
  auto* choices = new QFormLayout;
  // Index 0 is "All" and session i sits at index i + 1, which AddFromFields undoes by subtracting
  // one, giving -1 for All.
  FSource->addItem(QStringLiteral("- All -"));
  for (size_t index = 0; index < FSessions.size(); ++index) {
    const TNotifySession& session = FSessions[index];
    // Sessions that do not exist still take a slot, shown as "-", so the indexes keep lining up.
    FSource->addItem(session.Exists ? Text(session.Letter) : QStringLiteral("-"));
  }
  FNotify->addItems({QStringLiteral("Once"), QStringLiteral("Always")});
  for (const char* caption : kClassCaptions) FClass->addItem(QString::fromLatin1(caption));
  choices->addRow(QStringLiteral("Source"), FSource);
  choices->addRow(QStringLiteral("Notify"), FNotify);
  choices->addRow(QStringLiteral("Class"), FClass);
  messageRow->addLayout(choices);
  for (const TNotifyClass notifyClass : {ncErrorWarning, ncInfo, ncHW, ncSW}) {
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("Message%1").arg(static_cast<int>(notifyClass)));
    for (const TMessageRecord& record : MessageCatalogue(notifyClass)) {
      auto* item = new QListWidgetItem(QString::fromLatin1(record.Text.data(), static_cast<int>(record.Text.size())), list);
      item->setData(kCodeRole, record.Code);
      // Toggled by a click anywhere on the row (ClickRow), the box included.
      item->setFlags(Qt::ItemIsEnabled);
      item->setCheckState(Qt::Unchecked);
    }
    // itemChanged fires on every check-state change, including those made by code, which is why
    // Toggled tests FChecking.
    connect(list, &QListWidget::itemChanged, this, [this, notifyClass](QListWidgetItem* item) { Toggled(notifyClass, item); });
    // Clicks anywhere on a row go through ClickRow, since the items are not user-checkable
    // themselves.
    connect(list, &QListWidget::itemClicked, this, [this, notifyClass, list](QListWidgetItem* item) {
      ClickRow(notifyClass, list->row(item));
    });
    FLists[notifyClass] = list;
    FStack->addWidget(list);
  }
  FStack->setMinimumHeight(180);
  messageRow->addWidget(FStack, 1);
  layout->addWidget(message);
  // Switching the class shows that class's list and re-evaluates Add for its check states.
  connect(FClass, &QComboBox::currentIndexChanged, this, [this](int index) {
    FStack->setCurrentIndex(index);
    UpdateAddButton();
  });

  auto* additional = new QGroupBox(QStringLiteral(" Additional Text: "));
  auto* additionalLayout = new QVBoxLayout(additional);
  FAdditional->setMaximumHeight(70);
  additionalLayout->addWidget(FAdditional);
  layout->addWidget(additional);

  FDefined->setHorizontalHeaderLabels({QStringLiteral("Notify"), QStringLiteral("Source"), QStringLiteral("Message"),
                                       QStringLiteral("Additional"), QStringLiteral("Email Address"),
                                       QStringLiteral("Email Subject")});
  FDefined->verticalHeader()->hide();
  FDefined->setSelectionBehavior(QAbstractItemView::SelectRows);
  FDefined->setSelectionMode(QAbstractItemView::SingleSelection);
  FDefined->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FDefined->horizontalHeader()->setStretchLastSection(true);
  FDefined->setMinimumHeight(120);
  layout->addWidget(FDefined, 1);
  // Only the column-0 cell is user-checkable; its box switches the entry's enabled flag in place.
  // ShowDefined blocks signals while rebuilding, so this does not fire for new cells.
  connect(FDefined, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() != 0 || item->row() >= static_cast<int>(FItems.size())) return;
    FItems[static_cast<size_t>(item->row())]->enabled = item->checkState() == Qt::Checked;
  });
  // Only the new row is used; -1 after the table is cleared is ignored by Load.
  connect(FDefined, &QTableWidget::currentCellChanged, this, [this](int row) { Load(row); });

  connect(FAdd, &QPushButton::clicked, this, [this] { AddFromFields(); });
  connect(FRemove, &QPushButton::clicked, this, [this] {
    const int row = FDefined->currentRow();
    if (row < 0 || row >= static_cast<int>(FItems.size())) return;
    // The table is rebuilt at once, so its rows keep matching the indexes of FItems.
    FItems.erase(FItems.begin() + row);
    ShowDefined();
  });
  connect(FChange, &QPushButton::clicked, this, [this] {
    const int row = FDefined->currentRow();
    if (row < 0 || row >= static_cast<int>(FItems.size())) return;
    // The entry is removed first so AddFromFields appends the edited version; if validation fails
    // the old copy goes back at its position. On success the changed entry moves to the end of the
    // list.
    const auto old = FItems[static_cast<size_t>(row)];
    FItems.erase(FItems.begin() + row);
    if (!AddFromFields()) {
      FItems.insert(FItems.begin() + row, old);
      ShowDefined();
    }
  });
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  resize(720, 640);
  UpdateAddButton();
}

void EMailNotifications::SetNotifications(const TNotificationList& list) {
  FItems.clear();
  for (int i = 0; i < list.Count(); ++i) {
    const auto item = list.GetItem(i);
    // Entries with Notify equal to ntBig are skipped; make_shared copies each remaining entry, so
    // edits here work on the copies in FItems.
    if (item->Notify != ntBig) FItems.push_back(std::make_shared<TNotification>(*item));
  }
  // The first entry's address prefills the address field; an empty list leaves it blank.
  if (!FItems.empty()) FAddress->setText(Text(FItems.front()->EmailAddress));
  ShowDefined();
}

void EMailNotifications::ClickRow(TNotifyClass notifyClass, int row) {
  QListWidgetItem* item = FLists[notifyClass]->item(row);
  if (item == nullptr) return;
  // This is the only path by which a user click flips a box; the change then reaches Toggled
  // through itemChanged.
  item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void EMailNotifications::Toggled(TNotifyClass notifyClass, QListWidgetItem* item) {
  // Re-entry guard: the setCheckState calls below emit itemChanged again.
  if (FChecking) return;
  FChecking = true;
  QListWidget& list = *FLists[notifyClass];
  const bool checked = item->checkState() == Qt::Checked;
  // Row 0 is the all-codes row: checking or clearing it sets every other row the same way.
  if (list.row(item) == 0) {
    for (int row = 1; row < list.count(); ++row) list.item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  } else if (!checked) {
    // Clearing any single row clears the all-codes row.
    list.item(0)->setCheckState(Qt::Unchecked);
  } else {
    bool all = true;
    // Checking the last unchecked row checks row 0 too, e.g. with rows 1 and 2 of three checked,
    // checking row 3 sets row 0.
    for (int row = 1; row < list.count(); ++row) all = all && list.item(row)->checkState() == Qt::Checked;
    if (all) list.item(0)->setCheckState(Qt::Checked);
  }
  FChecking = false;
  UpdateAddButton();
}

void EMailNotifications::UpdateAddButton() {
  // Add is enabled only while the shown class has at least one checked row, row 0 included.
  const QListWidget& list = *FLists[FClass->currentIndex()];
  bool any = false;
  for (int row = 0; row < list.count(); ++row) any = any || list.item(row)->checkState() == Qt::Checked;
  FAdd->setEnabled(any);
}

void EMailNotifications::Error(const char* text) {
  // Without a prompts seam the message is dropped and the caller only sees the false result.
  if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(text);
}

// Returns false without touching FItems when a field is missing or no code is checked, which
// Change relies on to restore the old entry.
bool EMailNotifications::AddFromFields() {
  if (FAddress->text().trimmed().isEmpty()) {
    Error(kAddressMissing);
    return false;
  }
  if (FSubject->text().trimmed().isEmpty()) {
    Error(kSubjectMissing);
    return false;
  }
  auto n = std::make_shared<TNotification>();
  n->enabled = true;
  n->Notify = FNotify->currentIndex() == 1 ? ntAlways : ntOnce;
  // Combo index 0 (All) gives -1, session entry k gives k - 1.
  n->SourceIndex = FSource->currentIndex() - 1;
  n->NotifyClass = static_cast<TNotifyClass>(FClass->currentIndex());
  n->EmailAddress = FAddress->text().trimmed().toStdString();
  // Only the address is trimmed; the subject is stored as typed, spaces included.
  n->Subject = FSubject->text().toStdString();
  const QString lines = FAdditional->toPlainText();
  if (!lines.isEmpty()) {
    // Each line of the additional text becomes one entry of Lines; an empty box leaves Lines
    // empty.
    for (const QString& line : lines.split(QLatin1Char('\n'))) n->Lines.push_back(line.toStdString());
  }
  QListWidget& list = *FLists[n->NotifyClass];
  // With the all-codes row checked only its code is stored, standing for the whole class;
  // otherwise the codes of the checked rows follow in list order.
  if (list.item(0)->checkState() == Qt::Checked) {
    n->Codes = {list.item(0)->data(kCodeRole).toInt()};
  } else {
    for (int row = 1; row < list.count(); ++row) {
      if (list.item(row)->checkState() == Qt::Checked) n->Codes.push_back(list.item(row)->data(kCodeRole).toInt());
    }
  }
  // With no code checked no entry is made and no message is shown.
  if (n->Codes.empty()) return false;
  n->SetDisplayText();
  FItems.push_back(n);
  // Clears the class's checks under FChecking so Toggled does not cascade; UpdateAddButton then
  // disables Add, because this is the class on show.
  FChecking = true;
  for (int row = 0; row < list.count(); ++row) list.item(row)->setCheckState(Qt::Unchecked);
  FChecking = false;
  UpdateAddButton();
  ShowDefined();
  return true;
}

void EMailNotifications::Load(int row) {
  if (row < 0 || row >= static_cast<int>(FItems.size())) return;
  const TNotification& n = *FItems[static_cast<size_t>(row)];
  FAddress->setText(Text(n.EmailAddress));
  FSubject->setText(Text(n.Subject));
  FNotify->setCurrentIndex(n.Notify == ntAlways ? 1 : 0);
  // SourceIndex -1 maps back to All; the clamp sends -2 (shown as Logger) to All and an index past
  // the sessions to the last entry.
  FSource->setCurrentIndex(std::clamp(n.SourceIndex + 1, 0, FSource->count() - 1));
  // Switching the class also switches the stack, so the list filled below is the one on show.
  FClass->setCurrentIndex(n.NotifyClass);
  QString lines;
  for (const std::string& line : n.Lines) lines += (lines.isEmpty() ? QString() : QStringLiteral("\n")) + Text(line);
  FAdditional->setPlainText(lines);
  QListWidget& list = *FLists[n.NotifyClass];
  FChecking = true;
  for (int r = 0; r < list.count(); ++r) {
    const int code = list.item(r)->data(kCodeRole).toInt();
    // A row is checked when its code is stored, or, for rows after 0, when the first stored code
    // counts as all codes by IsAllCodes, so an all-codes entry checks the whole list.
    const bool on = std::find(n.Codes.begin(), n.Codes.end(), code) != n.Codes.end() ||
                    (r > 0 && !n.Codes.empty() && IsAllCodes(n.Codes.front()));
    list.item(r)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  FChecking = false;
  UpdateAddButton();
}

void EMailNotifications::ShowDefined() {
  // Blocks itemChanged while cells are replaced, so the enabled handler does not run for rebuilt
  // rows.
  const QSignalBlocker blocker(FDefined);
  FDefined->setRowCount(static_cast<int>(FItems.size()));
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TNotification& n = *FItems[i];
    const int row = static_cast<int>(i);
    auto* notify = new QTableWidgetItem(QString::fromLatin1(NotifyTypeName(n.Notify).data(),
                                                            static_cast<int>(NotifyTypeName(n.Notify).size())));
    notify->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    notify->setCheckState(n.enabled ? Qt::Checked : Qt::Unchecked);
    FDefined->setItem(row, 0, notify);
    std::string source = "All";
    // SourceIndex -2 reads Logger, -1 and other negative values All, a known session its letter,
    // and a larger index its number, e.g. 7 with five sessions shows "7".
    if (n.SourceIndex == -2) source = "Logger";
    if (n.SourceIndex >= 0) {
      source = n.SourceIndex < static_cast<int>(FSessions.size()) ? FSessions[static_cast<size_t>(n.SourceIndex)].Letter
                                                                  : std::to_string(n.SourceIndex);
    }
    std::string additional;
    // Additional lines are joined with '/', e.g. lines "a" and "b" give "a/b".
    for (const std::string& line : n.Lines) additional += (additional.empty() ? "" : "/") + line;
    const std::string cells[] = {source, n.Text, additional, n.EmailAddress, n.Subject};
    // Columns 1..5 take cells[0..4]; column 0 holds the checkable notify cell set above.
    for (int column = 1; column < 6; ++column) FDefined->setItem(row, column, new QTableWidgetItem(Text(cells[column - 1])));
  }
  FDefined->resizeColumnsToContents();
}

}  // namespace orb
