#pragma once
// The notification list: every new message of the message list passes
// through it once. It keeps a pop-up entry per (type, source, code) and
// decides whether the message pops up, and it mails the message for every
// e-mail notification whose class, source and codes match. "Once"
// notifications remember the (source, code) pairs they mailed and switch
// themselves off when they have seen all they were made for.
//
// Main thread only. Mail goes to an IEMailQueue, which only queues: the
// sending runs elsewhere.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notify/EMailMessage.h"
#include "session/ORB_MessageCatalogue.h"
#include "session/ORB_MessageItem.h"

namespace orb {

class IClock;
class TAppSettings;

enum TNotifyType { ntOnce, ntAlways, ntBig };

inline constexpr std::string_view kDefaultNotificationSubject = "<ORB Default Notification>";

class TNotification {
 public:
  bool enabled = true;
  TNotifyType Notify = ntOnce;
  int SourceIndex = -1;  // -1 all sources, -2 the logger
  TMsgType BigMsgType = mtError;
  TNotifyClass NotifyClass = ncErrorWarning;
  // Selected codes; an all-codes value (-1 .. -4) stands alone.
  std::vector<int> Codes;
  // Additional lines of the e-mail; of a pop-up entry, line 0 is the text.
  std::vector<std::string> Lines;
  std::string EmailAddress;
  std::string Subject;
  std::string Text;  // display text
  bool ViaThread = false;
  // (source index, code) pairs a "once" notification has mailed.
  std::vector<std::pair<int, int>> SendMsg;

  // The catalogue text of the first code, "..." after it for several.
  void SetDisplayText();
  // enabled, notify, source, class, address, subject, codes and lines,
  // joined by ", ".
  std::string ToString() const;
};

std::string_view NotifyTypeName(TNotifyType type);
std::string_view NotifyClassName(TNotifyClass notifyClass);
// Specific codes of a class: its catalogue rows without the all-codes row.
int ClassCodeCount(TNotifyClass notifyClass);
bool IsAllCodes(int code);

// The session of a source index as notifications name it.
struct TNotifySession {
  bool Exists = false;
  std::string Letter;
  std::string FriendlyName;
  int32_t Color = kAppMessageColor;  // $00BBGGRR
};

class TNotificationList {
 public:
  using TPopup = std::function<void(const std::shared_ptr<TNotification>& entry)>;

  // `host` is the local host name for default subjects.
  TNotificationList(const IClock& clock, std::string host);

  // Pop-up logic, then e-mail logic; true when a pop-up was shown.
  bool NotifyMessage(const TMessageItem& item);
  std::shared_ptr<TNotification> AddBigMessage(const TMessageItem& item);
  static bool IsBigInfo(int code);
  static bool IsBigWarning(int code);

  // Sessions by index (holes have Exists false); cleans the list.
  void UpdateSessionList(std::vector<TNotifySession> sessions);
  void ReadSettings(TAppSettings& settings);
  void SaveSettings(TAppSettings& settings) const;

  void Add(std::shared_ptr<TNotification> item);
  std::shared_ptr<TNotification> GetItem(int index) const;
  // Ignored outside the list.
  void SetItem(int index, std::shared_ptr<TNotification> item);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }

  void SetMailSender(IEMailQueue* sender) { FMailSender = sender; }
  void SetSenderName(std::string sender) { FSenderName = std::move(sender); }
  const std::string& SenderName() const { return FSenderName; }
  // Shows the pop-up window of an enabled entry; none: nothing pops up.
  void SetOnPopup(TPopup popup) { FOnPopup = std::move(popup); }
  int CountAllSessions() const { return FCountAllSessions; }
  // The source letter of an index ("A" for 0), "" for the logger.
  std::string SourceLetter(int sIndex) const;

 private:
  bool NotifyBigMessage(const TMessageItem& item);
  void NotifyMail(const TMessageItem& item);
  void SendMail(const TNotification& notification, const TMessageItem& item);
  void CompleteOnce(TNotification& notification, const TMessageItem& item);
  void Clean();
  bool SessionExists(int index) const;

  const IClock& FClock;
  const std::string FHost;
  std::vector<std::shared_ptr<TNotification>> FItems;
  std::vector<TNotifySession> FSessions;
  int FCountAllSessions = 0;
  IEMailQueue* FMailSender = nullptr;
  std::string FSenderName;
  TPopup FOnPopup;
};

}  // namespace orb
