#pragma once
// Keeping the system awake while the program measures: the desktop program
// takes the inhibition at its first activation and gives it back when it
// closes. Backends sit above (the login manager over D-Bus in the windows);
// a machine without one keeps nothing awake and says so.

#include <string>

namespace orb {

class IPowerInhibitor {
 public:
  virtual ~IPowerInhibitor() = default;
  // Asks that the system neither sleeps nor idles; returns what became of
  // it for the debug log ("inhibit fd=7", "not available: ..."). A second
  // call while held changes nothing.
  virtual std::string Inhibit(const std::string& why) = 0;
  // Gives the inhibition back; nothing when none is held.
  virtual void Release() = 0;
  virtual bool Held() const = 0;
};

// Nothing to ask: a run without a system bus.
class TNoPowerInhibitor final : public IPowerInhibitor {
 public:
  std::string Inhibit(const std::string&) override { return "not available"; }
  void Release() override {}
  bool Held() const override { return false; }
};

}  // namespace orb
