#include "platform/FolderLock.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/NumberFormat.h"

namespace orb {

namespace {
constexpr const char* kPidTag = "PID ";
constexpr uint64_t kMaxLockFileBytes = 4096;

// "process 1234 (/usr/bin/orb-cli)" from the holder's lock file.
std::string Holder(const std::filesystem::path& path) {
  std::string content;
  std::string error;
  if (!ReadWholeFile(path, content, error, kMaxLockFileBytes)) return "another process";
  const size_t pid = content.find(kPidTag);
  if (pid == std::string::npos) return "another process";
  const size_t begin = pid + std::char_traits<char>::length(kPidTag);
  const std::string number = content.substr(begin, content.find('\n', begin) - begin);
  const std::string program = content.substr(0, content.find('\n'));
  return "process " + number + (program.empty() ? "" : " (" + program + ")");
}
}  // namespace

TFolderLock::TFolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kFileName;
  std::string error;
  if (!FFile.Open(path, false, error)) {
    // EWOULDBLOCK: held by another instance; anything else is the folder's.
    if (errno == EWOULDBLOCK) {
      error = "the program folder " + folder.string() + " is in use by " + Holder(path);
    }
    throw EProgramFolderError(error);
  }
  const std::string owner =
      ExecutablePath().string() + "\n" + kPidTag + IntToText(getpid()) + "\n";
  // Should the name not get in, the lock holds all the same.
  FFile.Seek(0);
  FFile.TruncateAtPosition();
  FFile.Write(owner);
}

}  // namespace orb
