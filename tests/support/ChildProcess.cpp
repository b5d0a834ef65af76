/*
 * Runs the work in a forked child and collects the text it returns through a pipe, so limits the
 * work sets stay in the child. The parent reads to end of file, then reaps the child.
 */
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace orb::test {

std::string ReportOfChild(const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    close(pipeEnds[0]);
    const std::string report = work();
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], report.data(), report.size());
    // _exit leaves the child without running the exit handlers it copied from the test runner.
    _exit(0);
  }
  // Unless the parent closes its write end, its read never sees end of file.
  close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return report;
}

}  // namespace orb::test
