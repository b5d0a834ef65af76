/*
 * Runs snmpd as a child process for tests. The constructor finds the binary, picks a loopback UDP
 * port and writes a configuration into the temporary folder that exposes each given value as a
 * writable integer under kPrefix. It then spawns snmpd with its output going to a log and polls
 * with TSnmpClient until a Get succeeds, recording either FStarted or FProblem. Pause and Resume
 * signal that process, and SetInteger runs snmpset against the same port with the write community.
 * The destructor resumes, terminates and reaps the child.
 */
#include "SnmpAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "sensors/SnmpClient.h"

extern char** environ;

namespace orb::test {
namespace {

// Joined with a suffix, this forms each value's OID, and a dot is put in front of it both in the
// override lines and in the snmpset arguments.
const char* const kPrefix = "1.3.6.1.4.1.38783.3.";

// Checks four fixed folders in order and returns the first executable match; an empty result is
// what callers treat as not installed.
std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
    const std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Binding to port 0 makes the kernel choose a port, which getsockname reads back; the socket is
// closed again, so the port is released before snmpd binds it.
int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// posix_spawn takes args[0] as a path with no PATH search, gets a fixed two-entry environment
// instead of the caller's, and has stderr duplicated onto the stdout file; the result is the
// child's pid or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appending lets repeated SetInteger calls share one snmpset.log.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // No MIB files: the agent and the tools use numeric OIDs.
  std::vector<std::string> env = {"MIBS=", "PATH=/usr/sbin:/usr/bin:/bin"};
  std::vector<char*> envp;
  // envp and argv point into env and args, which stay alive until posix_spawn has returned.
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

TSnmpAgent::TSnmpAgent(const std::map<std::string, int>& values) {
  const std::string snmpd = FindProgram("snmpd");
  if (snmpd.empty()) {
    FProblem = "snmpd is not installed (scripts/install-deps.sh installs it)";
    return;
  }
  FPort = FreeUdpPort();
  const std::string folder = FFolder.Path().string();
  std::ofstream config(folder + "/snmpd.conf");
  config << "[snmp] persistentDir " << folder << "/persist\n"
         << "agentAddress udp:127.0.0.1:" << FPort << "\n"
         << "rocommunity public 127.0.0.1\n"
         << "rwcommunity private 127.0.0.1\n";
  // The -rw mark is what lets SetInteger change a value; for example suffix "9.0" with 2120 gives
  // "override -rw .1.3.6.1.4.1.38783.3.9.0 integer 2120".
  for (const auto& [suffix, value] : values) {
    config << "override -rw ." << kPrefix << suffix
           << " integer " << value << "\n";
  }
  // The file is closed before the spawn so snmpd reads the whole configuration.
  config.close();
  // -f keeps snmpd in the foreground so FPid is the daemon itself and the destructor's waitpid
  // reaps it; -Lo logs to stdout, which Spawn sends to snmpd.log.
  FPid = Spawn({snmpd, "-f", "-Lo", "-C", "-c", folder + "/snmpd.conf"}, folder + "/snmpd.log");
  if (FPid < 0) {
    FProblem = "snmpd could not be started";
    return;
  }
  // Ready once it answers.
  TSnmpClient client;
  std::string error;
  if (!client.Open("127.0.0.1", FPort, "public", 200, 0, error)) {
    FProblem = error;
    return;
  }
  // Gives snmpd up to 20 s; each Get that is not Ok is followed at once by another.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const TSnmpReply reply = client.Get("1.3.6.1.2.1.1.3.0");  // sysUpTime
    if (reply.Status == TSnmpStatus::Ok) {
      FStarted = true;
      return;
    }
  }
  FProblem = "snmpd did not answer on port " + std::to_string(FPort);
}

TSnmpAgent::~TSnmpAgent() {
  // The value -1 covers both a missing binary and a failed spawn.
  if (FPid <= 0) return;
  // A stopped process holds SIGTERM pending, so SIGCONT goes first or waitpid would block on a
  // paused agent.
  kill(FPid, SIGCONT);
  kill(FPid, SIGTERM);
  int status = 0;
  waitpid(FPid, &status, 0);
}

void TSnmpAgent::Pause() { kill(FPid, SIGSTOP); }
void TSnmpAgent::Resume() { kill(FPid, SIGCONT); }

// Waits for snmpset to finish; true only when it exits normally with status 0, false when snmpset
// is missing or the spawn or wait fails.
bool TSnmpAgent::SetInteger(const std::string& suffix, int value) {
  const std::string snmpset = FindProgram("snmpset");
  if (snmpset.empty()) return false;
  const pid_t pid = Spawn({snmpset, "-v2c", "-c", "private", "-On", Address(), "." + std::string(kPrefix) + suffix,
                           "i", std::to_string(value)},
                          FFolder.Path().string() + "/snmpset.log");
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orb::test
