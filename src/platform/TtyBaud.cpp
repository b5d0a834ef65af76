// Any baud rate through termios2: the kernel's own header, which must not
// meet <termios.h> in one translation unit.
#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

#include "platform/TtyPort.h"

namespace orb {

int SetTtyBaud(int fd, int baud) {
  if (baud <= 0) return EINVAL;
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return errno;
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(baud);
  settings.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
}

}  // namespace orb
