/*
 * Runs TTCPThread with a request that succeeds, returns false or throws, and compares the lines it
 * writes to a fresh log file with the expected sequence. A second test blocks the request on a
 * promise to show that destroying the thread waits for the request to finish. Texts turns the log
 * file into one string per CRLF-ended line, with a fixed-width prefix cut off.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "debuglog/LogUnit.h"
#include "debuglog/TCPThread.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// Each line is expected to carry 22 characters before its text, so 22 prefix characters followed
// by "X" and CRLF yield "X". Text after the last CRLF is not returned.
std::vector<std::string> Texts(const std::filesystem::path& path) {
  const std::string content = test::ReadFile(path);
  std::vector<std::string> texts;
  size_t start = 0;
  for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    texts.push_back(content.substr(start + 22, end - start - 22));
  }
  return texts;
}

TEST(TCPThread, LogsItsLifeAndReportsTheResult) {
  struct Case {
    std::function<bool()> request;
    bool succeeded;
    std::vector<std::string> lines;
  };
  // A thrown exception adds an ERROR line, an EXCEP line with the type and message, and a STACK
  // line before the same "failed" line that a false result gives.
  const Case cases[] = {
      {[] { return true; },
       true,
       {"TTCPThread[1].Try.Created", "TTCPThread[1].Try.Execute", "TTCPThread[1].Try.Execute -> ok",
        "TTCPThread[1].Try.Execute END"}},
      {[] { return false; },
       false,
       {"TTCPThread[1].Try.Created", "TTCPThread[1].Try.Execute",
        "ERROR: TTCPThread[1].Try.Execute failed", "TTCPThread[1].Try.Execute END"}},
      {[]() -> bool { throw std::runtime_error("refused"); },
       false,
       {"TTCPThread[1].Try.Created", "TTCPThread[1].Try.Execute",
        "ERROR: TTCPThread[1].Try.Execute", "EXCEP: std::runtime_error refused",
        "STACK: (not available)", "ERROR: TTCPThread[1].Try.Execute failed",
        "TTCPThread[1].Try.Execute END"}},
  };
  for (const Case& c : cases) {
    test::TTempFolder folder;
    const int id = CreateLogger();
    SetLogFile(id, (folder / "tcp.log").string(), false);
    {
      // The inner block destroys the thread before the log file is read.
      TTCPThread thread(id, "[1].Try", c.request);
      thread.WaitFor();
      EXPECT_TRUE(thread.Finished());
      EXPECT_EQ(thread.Succeeded(), c.succeeded);
    }
    const std::vector<std::string> texts = Texts(folder / "tcp.log");
    // The first two lines of the file are skipped, and this assertion keeps begin() + 2 inside the
    // vector.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()), c.lines);
    SetLogFile(id, "", false);
  }
}

// The owner's destructor waits for a running request, so whatever the
// request touches outlives it.
TEST(TCPThread, TheDestructorWaitsForTheRequest) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  int touched = 0;
  auto thread = std::make_unique<TTCPThread>(-1, ".Wait", [&] {
    started = true;
    released.wait();
    touched = 1;
    return true;
  });
  while (!started.load()) std::this_thread::yield();
  // The request is now blocked on released, so the thread cannot have finished.
  EXPECT_FALSE(thread->Finished());
  release.set_value();
  // reset runs the destructor, which must wait for the request to write touched before the next
  // line reads it.
  thread.reset();
  EXPECT_EQ(touched, 1);
}

}  // namespace
}  // namespace orb
