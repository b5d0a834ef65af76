#pragma once
// The wait for a USB counter that resets: it leaves the bus (device and,
// for a CDC counter, its port) and comes back. The device notifications
// arrive on the user-interface thread and move the two states on; the
// configuration thread waits on the event, which is set once the device and
// its port are back.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Event.h"

namespace orb {

enum TQM_WaitState : int { waitNotSet, waitDetachAttach, waitDetachedAttach, waitAttached };

class TUsbResetWait {
 public:
  explicit TUsbResetWait(IClock& clock = SystemClock());

  // User-interface thread, before the configuration thread starts: the
  // device's name (and the name it gets after the write), its port (empty:
  // none) and its ids (0: any device).
  void SetTarget(std::string usbName, std::string newUsbName, std::string portName,
                 uint16_t vendorId, uint16_t productId);
  // The configuration thread, right before the reset: both states to
  // waitDetachAttach (the port's only when there is one), the event reset.
  void Begin();
  void End();

  // User-interface thread. Each returns a text for the debug log (or, for
  // a detach that counts, "...resetted" for the user), empty when ignored.
  std::string UsbDetached(const std::string& name, uint16_t vendorId, uint16_t productId);
  std::string UsbAttached(const std::string& name, uint16_t vendorId, uint16_t productId);
  std::string PortDetached(const std::string& port);
  std::string PortAttached(const std::string& port);

  TQM_WaitState DeviceState() const { return FDevice.load(); }
  TQM_WaitState PortState() const { return FPort.load(); }
  TEvent& Event() { return FEvent; }

 private:
  bool Matches(const std::string& name, uint16_t vendorId, uint16_t productId, bool attach) const;

  TEvent FEvent;
  std::atomic<TQM_WaitState> FDevice{waitNotSet};
  std::atomic<TQM_WaitState> FPort{waitNotSet};
  // Written by SetTarget before the thread starts; read by the
  // notifications on the same (user-interface) thread and by Begin.
  std::string FUsbName, FNewUsbName, FPortName;
  uint16_t FVendorId = 0, FProductId = 0;
};

}  // namespace orb
