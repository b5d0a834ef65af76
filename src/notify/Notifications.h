#pragma once
// The notifications of one program run: the notification list, the e-mail
// sender it queues mail at, and the account the sender uses. The desktop
// program and `orb-cli run` each own one and feed it the messages that
// joined the message list; both run it on their main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/EMailSender.h"
#include "notify/NotificationList.h"
#include "platform/SocketAddress.h"

namespace orb {

class IClock;
class TAppCore;
class TAppSettings;

inline constexpr std::string_view kTestMailOk = "Test Email Server Configuration: Ok";
inline constexpr std::string_view kHostMissing = "SMTP Host name missing";
inline constexpr std::string_view kAddressMissing = "Email Address missing";
inline constexpr std::string_view kTestMailSubject = "Test EMail";

struct TTestMailResult {
  bool Ok = false;
  std::string Text;  // kTestMailOk, or what went wrong
};

// The test e-mail of the mail-server dialog: from the account's sender to
// `address`, sent and waited for. Without an account (no host) or without
// an address nothing is sent.
TTestMailResult SendTestEMail(const std::optional<TEMailServerLogin>& login, const std::string& address,
                              TSmtpTimeouts timeouts = {});

// The sessions of the core by index, as the notifications name them.
std::vector<TNotifySession> NotifySessions(const TAppCore& core);

class TNotifications {
 public:
  explicit TNotifications(const IClock& clock, std::string host = LocalHostName(), TSmtpTimeouts timeouts = {});

  // The account chosen by "eMail_isDefault" (set back when the own one is
  // missing), then the stored notifications, cleaned against `sessions`.
  void Start(TAppSettings& settings, std::vector<TNotifySession> sessions);
  // The account of the sender and the From address of the notifications.
  void SetLogin(const TEMailServerLogin& login);
  // A message that joined the message list. A repeat that only raised the
  // count of an earlier item is not notified again, so a failing device
  // does not flood the mailbox.
  bool OnNewMessage(const TMessageItem& item);
  void SaveSettings(TAppSettings& settings) const { FList.SaveSettings(settings); }

  TNotificationList& List() { return FList; }
  TEMailSender& Sender() { return FSender; }

 private:
  TEMailSender FSender;
  TNotificationList FList;
};

}  // namespace orb
