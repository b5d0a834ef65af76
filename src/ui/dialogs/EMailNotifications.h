#pragma once
// "Email Notifications": the user's e-mail notifications. The upper part
// makes one from address, subject, source, once or always, class, the
// checked messages of the class and additional lines; the list below shows
// the defined ones, whose check boxes switch them on and off. The dialog
// works on copies; the main window takes them over on "Ok".

#include <QDialog>
#include <memory>
#include <vector>

#include "notify/NotificationList.h"
#include "ui/dialogs/UiSeams.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace orb {

class EMailNotifications : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kAddressMissing = "Email Address missing";
  static constexpr const char* kSubjectMissing = "Email Subject missing";

  EMailNotifications(QWidget* parent, const TUiSeams& seams, const std::vector<TNotifySession>& sessions);

  // Copies of every notification of `list` but the pop-up entries.
  void SetNotifications(const TNotificationList& list);
  const std::vector<std::shared_ptr<TNotification>>& Notifications() const { return FItems; }

  QLineEdit& Address() const { return *FAddress; }
  QLineEdit& Subject() const { return *FSubject; }
  QComboBox& Source() const { return *FSource; }
  QComboBox& Notify() const { return *FNotify; }
  QComboBox& Class() const { return *FClass; }
  QPlainTextEdit& Additional() const { return *FAdditional; }
  // The check list of a class: row 0 stands for all its codes.
  QListWidget& Messages(TNotifyClass notifyClass) const { return *FLists[notifyClass]; }
  QTableWidget& Defined() const { return *FDefined; }
  QPushButton& AddButton() const { return *FAdd; }
  QPushButton& RemoveButton() const { return *FRemove; }
  QPushButton& ChangeButton() const { return *FChange; }
  // A click on a row of a check list: toggles it with the all-codes rules.
  void ClickRow(TNotifyClass notifyClass, int row);

 private:
  void Toggled(TNotifyClass notifyClass, QListWidgetItem* item);
  void UpdateAddButton();
  bool AddFromFields();
  void Load(int row);
  void ShowDefined();
  void Error(const char* text);

  TUiSeams FSeams;
  std::vector<TNotifySession> FSessions;
  std::vector<std::shared_ptr<TNotification>> FItems;
  bool FChecking = false;
  QLineEdit* FAddress;
  QLineEdit* FSubject;
  QComboBox* FSource;
  QComboBox* FNotify;
  QComboBox* FClass;
  QStackedWidget* FStack;
  QListWidget* FLists[4];
  QPlainTextEdit* FAdditional;
  QTableWidget* FDefined;
  QPushButton* FAdd;
  QPushButton* FRemove;
  QPushButton* FChange;
};

}  // namespace orb
