/*
 * Asks the login manager over the system D-Bus for an inhibition lock and keeps the descriptor it
 * returns in FLock. Every outcome comes back as text for the debug log: the descriptor number, or
 * the reason nothing is held.
 */
#include "ui/system/LogindInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include "platform/NumberFormat.h"

namespace orb {

std::string TLogindInhibitor::Inhibit(const std::string& why) {
  // A second call while the lock is held sends no new request and reports the descriptor already
  // held.
  if (Held()) return "inhibit fd=" + IntToText(FLock.fileDescriptor());
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return "not available: no system bus";
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  // The arguments follow the order Inhibit takes: what, who, why and mode; "block" holds the lock
  // for as long as the descriptor stays open.
  call << QString::fromLatin1(kWhat) << QString::fromLatin1(kWho) << QString::fromStdString(why)
       << QStringLiteral("block");
  // Blocks for at most kCallTimeoutMs; a bus that has no manager or refuses the request yields an
  // invalid reply and its error text.
  const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (!reply.isValid()) return "not available: " + reply.error().message().toStdString();
  // The reply's descriptor is a copy of ours: holding it keeps the lock.
  FLock = reply.value();
  if (!FLock.isValid()) return "not available: no descriptor";
  return "inhibit fd=" + IntToText(FLock.fileDescriptor());
}

}  // namespace orb
