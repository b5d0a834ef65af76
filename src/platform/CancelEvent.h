#pragma once
// What wakes a poll of another thread: an eventfd that a port polls beside
// its own descriptor. Set stays set until Reset.
namespace orb {

class TCancelEvent {
 public:
  TCancelEvent();
  ~TCancelEvent();
  TCancelEvent(const TCancelEvent&) = delete;
  TCancelEvent& operator=(const TCancelEvent&) = delete;

  void Set();
  void Reset();
  int Handle() const { return FFd; }

 private:
  int FFd = -1;
};

}  // namespace orb
