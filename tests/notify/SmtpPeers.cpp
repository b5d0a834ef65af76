/*
 * Provides SMTP peers on loopback for the mail tests. The sink starts a python3 script as a child
 * process. It passes host, port and folder, plus a user and password when one is given, then waits
 * for the line "ready" on the child's standard output. The script stores each mail as a numbered
 * file that Received reads back. The fake server listens on a port the kernel picks and serves one
 * connection at a time on its own thread, answering from a fixed script until its destructor shuts
 * down the listener.
 */
#include "SmtpPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orb::test {

namespace {

// Port 0 lets the kernel choose a free port. SO_REUSEADDR allows a port still in TIME_WAIT to be
// bound again.
int BindLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Reads one byte at a time, so nothing after the newline is taken from the socket. CRs are
// dropped, and end of stream or an error returns false even after a partial line.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    if (c != '\r') line.push_back(c);
  }
  return false;
}

void Reply(int fd, const std::string& text) {
  const std::string line = text + "\r\n";
  (void)!write(fd, line.data(), line.size());
}

}  // namespace

// The socket is closed before the port is used, so another process could take the port in the
// meantime.
int FreeLoopbackPort() {
  const int fd = BindLoopback(0);
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

TSmtpSink::TSmtpSink(const std::string& user, const std::string& password) {
  FPort = FreeLoopbackPort();
  int toChild[2];
  int fromChild[2];
  // The pipes are close-on-exec. dup2 gives the child its stdin and stdout without that flag, so
  // only those two ends survive into the script.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  const std::string port = std::to_string(FPort);
  const std::string folder = FFolder.Path().string();
  std::vector<std::string> arguments = {"/usr/bin/python3", ORB_SMTP_SINK_SCRIPT, "127.0.0.1", port, folder};
  if (!user.empty()) {
    arguments.push_back(user);
    arguments.push_back(password);
  }
  std::vector<char*> argv;
  // posix_spawn needs char* entries. They point into `arguments`, which has to live until the
  // spawn has happened.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  FInput = toChild[1];
  std::string line;
  // The pipe is only read after a successful spawn. Anything other than the exact line "ready",
  // including end of stream, counts as a failed start.
  const bool ready = spawned == 0 && ReadLine(fromChild[0], line) && line == "ready";
  close(fromChild[0]);
  if (!ready) {
    // No destructor runs when a constructor throws, so the child has to be stopped and reaped
    // here.
    Stop();
    throw std::runtime_error("the SMTP sink did not start (is python3-aiosmtpd installed?)");
  }
}

TSmtpSink::~TSmtpSink() { Stop(); }

// Stop resets both fields, so a second call after a failed start does nothing.
void TSmtpSink::Stop() {
  if (FInput >= 0) close(FInput);
  FInput = -1;
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  FPid = -1;
}

// Files are read from mail-1.eml upwards. The first missing number ends the list, so a gap hides
// every later mail.
std::vector<std::string> TSmtpSink::Received() const {
  std::vector<std::string> messages;
  for (int n = 1;; ++n) {
    std::ifstream in(FFolder / ("mail-" + std::to_string(n) + ".eml"), std::ios::binary);
    if (!in) return messages;
    std::ostringstream text;
    text << in.rdbuf();
    messages.push_back(text.str());
  }
}

TFakeSmtpServer::TFakeSmtpServer(std::string RcptReply, bool DropOnData, std::string DataReply)
    : FRcptReply(std::move(RcptReply)), FDropOnData(DropOnData), FDataReply(std::move(DataReply)) {
  FListener = BindLoopback(0);
  FPort = BoundPort(FListener);
  listen(FListener, 4);
  // The thread starts last, after the listener is bound and listening.
  FThread = std::thread(&TFakeSmtpServer::Serve, this);
}

TFakeSmtpServer::~TFakeSmtpServer() {
  FStopping = true;
  // FStopping is set first, so when accept fails after shutdown, Serve returns instead of looping.
  shutdown(FListener, SHUT_RDWR);  // wakes the blocked accept
  FThread.join();
  close(FListener);
}

void TFakeSmtpServer::Serve() {
  while (!FStopping) {
    const int connection = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    Converse(connection);
    close(connection);
  }
}

void TFakeSmtpServer::Converse(int connection) {
  Reply(connection, "220 fake ESMTP");
  std::string line;
  while (ReadLine(connection, line)) {
    // Only the first four characters, upper-cased, choose the reply. That way "ehlo" and "MAIL
    // FROM:" both get "250 fake".
    std::string verb = line.substr(0, 4);
    std::transform(verb.begin(), verb.end(), verb.begin(), ::toupper);
    if (verb == "RCPT") {
      Reply(connection, FRcptReply);
    } else if (verb == "DATA") {
      // When dropping, it returns without any reply, and Serve then closes the connection in the
      // middle of DATA.
      if (FDropOnData) return;
      Reply(connection, "354 go on");
      // Message lines are read and thrown away until a line that is a single dot.
      while (ReadLine(connection, line) && line != ".") {
      }
      Reply(connection, FDataReply);
    } else if (verb == "QUIT") {
      Reply(connection, "221 bye");
      return;
    } else {
      Reply(connection, "250 fake");
    }
  }
}

}  // namespace orb::test
