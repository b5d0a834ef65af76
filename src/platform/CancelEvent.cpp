/*
 * Wraps a non-blocking eventfd: Set adds 1 to its counter, which makes the descriptor readable to
 * a poll, and Reset reads the counter back to zero.
 */
#include "platform/CancelEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace orb {

TCancelEvent::TCancelEvent() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCancelEvent::~TCancelEvent() {
  if (FFd >= 0) ::close(FFd);
}

void TCancelEvent::Set() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FFd, &one, sizeof one);
}

void TCancelEvent::Reset() {
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t got = ::read(FFd, &value, sizeof value);
}

}  // namespace orb
