/*
 * Opens the kernel's uevent socket at construction and, when that works, attaches a
 * QSocketNotifier on its handle to ReadEvents. ReadEvents turns each raw event into a device event
 * relative to the sysfs root and passes it to the callback.
 */
#include "ui/system/UeventNotifier.h"

#include <QSocketNotifier>

namespace orb {
namespace {

// Events read per wake-up; the notifier fires again while more wait.
constexpr int kEventsPerRead = 64;

}  // namespace

TUeventNotifier::TUeventNotifier(std::filesystem::path sysRoot, QObject* parent)
    : QObject(parent), FSysRoot(std::move(sysRoot)) {
  // On failure FError holds the reason and no notifier is made, so ReadEvents is never connected
  // and no events arrive.
  if (!FSocket.Open(FError)) return;
  FNotifier = std::make_unique<QSocketNotifier>(FSocket.Handle(), QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, &TUeventNotifier::ReadEvents);
}

TUeventNotifier::~TUeventNotifier() = default;

void TUeventNotifier::ReadEvents() {
  // Stops early once Read returns nothing; events that DeviceEventOf rejects, and events that
  // arrive before a callback is set, are dropped.
  for (int n = 0; n < kEventsPerRead; ++n) {
    const std::optional<TUevent> uevent = FSocket.Read();
    if (!uevent) return;
    const std::optional<TDeviceEvent> event = DeviceEventOf(*uevent, FSysRoot);
    if (event && FOnEvent) FOnEvent(*event);
  }
}

}  // namespace orb
