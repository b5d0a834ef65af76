/*
 * Follows a USB counter's reset as a detach and then an attach of the device, and of its port when
 * a port name is set. The order is SetTarget, then Begin before the reset; the four handlers then
 * run as notifications arrive, and End closes the wait. Each handler moves its own atomic state on
 * by compare-exchange, and the event is set once both states are attached. An empty reply means
 * the notification did not match.
 */
#include "config/ResetWait.h"

#include "platform/NumberFormat.h"

namespace orb {

TUsbResetWait::TUsbResetWait(IClock& clock) : FEvent(clock) {}

void TUsbResetWait::SetTarget(std::string usbName, std::string newUsbName, std::string portName,
                              uint16_t vendorId, uint16_t productId) {
  FUsbName = std::move(usbName);
  FNewUsbName = std::move(newUsbName);
  FPortName = std::move(portName);
  FVendorId = vendorId;
  FProductId = productId;
}

void TUsbResetWait::Begin() {
  FEvent.ResetEvent();
  // With no port name the port state stays waitNotSet, so the device's attach alone sets the
  // event.
  FPort = FPortName.empty() ? waitNotSet : waitDetachAttach;
  FDevice = waitDetachAttach;
}

void TUsbResetWait::End() {
  FDevice = waitNotSet;
  FPort = waitNotSet;
}

bool TUsbResetWait::Matches(const std::string& name, uint16_t vendorId, uint16_t productId,
                            bool attach) const {
  // A named notification matches the old name, or the new name on attach. An unnamed one needs a
  // nonzero vendor id; it then matches the target's vendor and product ids, or any device when the
  // target vendor is 0.
  if (!name.empty() && (name == FUsbName || (attach && !FNewUsbName.empty() && name == FNewUsbName))) {
    return true;
  }
  return name.empty() && vendorId != 0 &&
         (FVendorId == 0 || (vendorId == FVendorId && productId == FProductId));
}

std::string TUsbResetWait::UsbDetached(const std::string& name, uint16_t vendorId,
                                       uint16_t productId) {
  if (!Matches(name, vendorId, productId, false)) return {};
  TQM_WaitState expected = waitDetachAttach;
  // Only waitDetachAttach moves to waitDetachedAttach. Any other state is left unchanged and its
  // number is reported.
  if (FDevice.compare_exchange_strong(expected, waitDetachedAttach)) return "...resetted";
  return "unexpected detach of actual usb device, state=" + IntToText(expected);
}

std::string TUsbResetWait::UsbAttached(const std::string& name, uint16_t vendorId,
                                       uint16_t productId) {
  if (!Matches(name, vendorId, productId, true)) return {};
  TQM_WaitState expected = waitDetachedAttach;
  if (!FDevice.compare_exchange_strong(expected, waitAttached)) {
    return "unexpected waitState: " + IntToText(expected);
  }
  const TQM_WaitState port = FPort.load();
  // Whichever of the device and the port attaches second sets the event; the port-side twin is
  // PortAttached.
  if (port == waitNotSet || port == waitAttached) FEvent.SetEvent();
  return "usb device attached";
}

std::string TUsbResetWait::PortDetached(const std::string& port) {
  if (FPortName.empty() || port != FPortName) return {};
  TQM_WaitState expected = waitDetachAttach;
  if (FPort.compare_exchange_strong(expected, waitDetachedAttach)) return "usb port detached";
  return "unexpected detach of actual usb port, state=" + IntToText(expected);
}

std::string TUsbResetWait::PortAttached(const std::string& port) {
  if (FPortName.empty() || port != FPortName) return {};
  TQM_WaitState expected = waitDetachedAttach;
  if (!FPort.compare_exchange_strong(expected, waitAttached)) {
    return "unexpected waitState: " + IntToText(expected);
  }
  // This is the port side of the same rule: the event is set only when the device has already
  // attached.
  if (FDevice.load() == waitAttached) FEvent.SetEvent();
  return "usb port attached";
}

}  // namespace orb
