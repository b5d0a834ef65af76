#pragma once
// Work that must not touch the test runner itself (a file size limit that
// stands in for a full disk, say) runs in a forked child.

#include <functional>
#include <string>

namespace orb::test {

// Runs `work` in a forked child and returns the text it returned, read
// through a pipe. SIGXFSZ is ignored in the child, so a file size limit the
// work sets makes writes fail instead of killing it. Adds a test failure when
// the child does not exit normally.
std::string ReportOfChild(const std::function<std::string()>& work);

}  // namespace orb::test
