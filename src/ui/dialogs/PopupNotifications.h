#pragma once
// "Enable Popup Message Notifications": one row per pop-up entry with its
// check box, source ("S"), type ("T": E, W, I) and message. A check box
// switches its entry at once.

#include <QDialog>
#include <memory>
#include <vector>

#include "notify/NotificationList.h"

class QTableWidget;

namespace orb {

class PopupNotifications : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 24;
  static constexpr int kCaptionHeight = 32;

  PopupNotifications(QWidget* parent, const TNotificationList& list, const std::vector<TNotifySession>& sessions);

  QTableWidget& Table() const { return *FTable; }
  const std::vector<std::shared_ptr<TNotification>>& Entries() const { return FEntries; }

 private:
  std::vector<std::shared_ptr<TNotification>> FEntries;
  QTableWidget* FTable;
};

}  // namespace orb
