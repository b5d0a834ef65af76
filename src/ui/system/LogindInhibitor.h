#pragma once
// Keeps the system awake through the login manager: an inhibition lock of
// "sleep:idle" held as the file descriptor the manager hands out, given back
// by closing it. Without a system bus (containers, CI) nothing is held and
// the reason is returned for the debug log.

#include <QDBusUnixFileDescriptor>

#include "platform/PowerInhibitor.h"

namespace orb {

class TLogindInhibitor final : public IPowerInhibitor {
 public:
  static constexpr const char* kWhat = "sleep:idle";
  static constexpr const char* kWho = "ORB";
  static constexpr int kCallTimeoutMs = 3000;

  ~TLogindInhibitor() override { Release(); }
  std::string Inhibit(const std::string& why) override;
  void Release() override { FLock = QDBusUnixFileDescriptor(); }
  bool Held() const override { return FLock.isValid(); }

 private:
  QDBusUnixFileDescriptor FLock;
};

}  // namespace orb
