#pragma once
// The lock an instance holds on its program folder for its lifetime, so that
// a second instance on the same folder cannot overwrite the first one's
// settings. The lock is the operating system's (flock on a file in the
// folder): it ends with the process, however the process ends.

#include <filesystem>

#include "platform/Files.h"

namespace orb {

class TFolderLock {
 public:
  static constexpr const char* kFileName = "ORB.lock";

  // Throws EProgramFolderError naming the folder and the process that holds
  // it, or why the lock file cannot be made.
  explicit TFolderLock(const std::filesystem::path& folder);
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  TExclusiveFile FFile;
};

}  // namespace orb
