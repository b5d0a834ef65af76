/*
 * Wires the notification list to a mail sender and to the settings. The constructor points the
 * list at its own sender. Start loads the account, then the sessions, then the stored
 * notifications, in that order. OnNewMessage filters out repeats before the list sees a message.
 * SendTestEMail sends one mail on its own sender, outside any TNotifications, and NotifySessions
 * builds the session table the list uses to name sources.
 */
#include "notify/Notifications.h"

#include <utility>

#include "session/AppCore.h"
#include "settings/App_Settings.h"

namespace orb {

std::vector<TNotifySession> NotifySessions(const TAppCore& core) {
  // Sized to the core's session count so a source index maps straight to a slot; an index whose
  // Session() returns null stays a default entry with Exists false.
  std::vector<TNotifySession> sessions(static_cast<size_t>(core.SessionCount()));
  for (int index = 0; index < core.SessionCount(); ++index) {
    if (const TQMSessionItem* session = core.Session(index)) {
      sessions[static_cast<size_t>(index)] = {true, session->Letter(), session->FriendlyName(), session->Color()};
    }
  }
  return sessions;
}

TTestMailResult SendTestEMail(const std::optional<TEMailServerLogin>& login, const std::string& address,
                              TSmtpTimeouts timeouts) {
  // Both checks return before any connection is tried; a login with an empty host counts as no
  // login.
  if (!login || login->Host().empty()) return {false, std::string(kHostMissing)};
  if (address.empty()) return {false, std::string(kAddressMissing)};
  try {
    TEMailSender sender(timeouts);
    sender.SetLogin(*login);
    const std::string error = sender.SendAndWait(GeneratePlainEmail(
        login->EMailSender(), address, {"Test email", "Test outgoing email server configuration"}, kTestMailSubject));
    if (!error.empty()) return {false, error};
    return {true, std::string(kTestMailOk)};
  } catch (const std::exception& e) {
    return {false, std::string("Configuration failure: ") + e.what()};
  }
}

TNotifications::TNotifications(const IClock& clock, std::string host, TSmtpTimeouts timeouts)
    : FSender(timeouts), FList(clock, std::move(host)) {
  // FSender is declared before FList, so it is already constructed when its address is handed to
  // the list here.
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
  // A Count above 1 means the item only counted a repeat of an earlier one; it returns false with
  // no pop-up and no mail.
  if (item.Count > 1) return false;
  return FList.NotifyMessage(item);
}

}  // namespace orb
