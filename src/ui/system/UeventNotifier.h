#pragma once
// The kernel's device events read on the main thread: a socket notifier
// on the netlink socket hands each USB device and tty that arrives or
// leaves to the callback. Where the socket cannot be opened it stays silent.

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/DeviceNotifier.h"

class QSocketNotifier;

namespace orb {

class TUeventNotifier final : public QObject, public IDeviceNotifier {
  Q_OBJECT

 public:
  explicit TUeventNotifier(std::filesystem::path sysRoot = "/sys", QObject* parent = nullptr);
  ~TUeventNotifier() override;

  void SetOnEvent(TOnEvent onEvent) override { FOnEvent = std::move(onEvent); }
  // Why the socket is not open; empty when it is.
  const std::string& Error() const { return FError; }

 private:
  void ReadEvents();

  const std::filesystem::path FSysRoot;
  TUeventSocket FSocket;
  std::unique_ptr<QSocketNotifier> FNotifier;
  TOnEvent FOnEvent;
  std::string FError;
};

}  // namespace orb
