#pragma once
// Debian's snmpd as the monitor: started in the foreground on a free UDP
// port of 127.0.0.1 with a generated configuration that sets the monitor's
// values, stopped by its process id.

#include <sys/types.h>

#include <map>
#include <string>

#include "support/TempFolder.h"

namespace orb::test {

class TSnmpAgent {
 public:
  // OID suffix after "1.3.6.1.4.1.38783.3." → integer, each writable with
  // the community "private".
  explicit TSnmpAgent(const std::map<std::string, int>& values);
  ~TSnmpAgent();
  TSnmpAgent(const TSnmpAgent&) = delete;
  TSnmpAgent& operator=(const TSnmpAgent&) = delete;

  // False (with the reason) when snmpd is not installed or did not answer.
  bool Started() const { return FStarted; }
  const std::string& Problem() const { return FProblem; }
  int Port() const { return FPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }

  // SIGSTOP / SIGCONT: the agent stops answering and answers again.
  void Pause();
  void Resume();
  // snmpset of an integer; true when it succeeded.
  bool SetInteger(const std::string& suffix, int value);

 private:
  TTempFolder FFolder;
  pid_t FPid = -1;
  int FPort = 0;
  bool FStarted = false;
  std::string FProblem;
};

}  // namespace orb::test
