#include "notify/Notifications.h"

#include <utility>

#include "session/AppCore.h"
#include "settings/App_Settings.h"

namespace orb {

std::vector<TNotifySession> NotifySessions(const TAppCore& core) {
  std::vector<TNotifySession> sessions(static_cast<size_t>(core.SessionCount()));
  for (int index = 0; index < core.SessionCount(); ++index) {
    if (const TQMSessionItem* session = core.Session(index)) {
      sessions[static_cast<size_t>(index)] = {true, session->Letter(), session->FriendlyName()};
    }
  }
  return sessions;
}

TNotifications::TNotifications(const IClock& clock, std::string host, TSmtpTimeouts timeouts)
    : FSender(timeouts), FList(clock, std::move(host)) {
  FList.SetMailSender(&FSender);
  FList.SetSenderName(std::string(kDefaultEMailSender));
}

void TNotifications::Start(TAppSettings& settings, std::vector<TNotifySession> sessions) {
  if (const std::optional<TEMailServerLogin> login = ChooseLogin(settings)) SetLogin(*login);
  FList.UpdateSessionList(std::move(sessions));
  FList.ReadSettings(settings);
}

void TNotifications::SetLogin(const TEMailServerLogin& login) {
  FSender.SetLogin(login);
  FList.SetSenderName(login.EMailSender());
}

bool TNotifications::OnNewMessage(const TMessageItem& item) {
  if (item.Count > 1) return false;
  return FList.NotifyMessage(item);
}

}  // namespace orb
