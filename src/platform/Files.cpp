/*
 * File helpers built on POSIX calls. They find the program folder, save a file by writing a
 * temporary and renaming it over the target, and read a whole regular file up to a size cap.
 * TExclusiveFile holds a descriptor under an exclusive flock and writes at a position of its own.
 * WriteWhole and CutBack work together, so a failed write leaves the file as long as it was
 * before. CreateUniqueFile numbers names until CreateNew succeeds.
 */
#include "platform/Files.h"

#include "platform/NumberFormat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orb {

namespace fs = std::filesystem;

namespace {
std::mutex gHomeLock;  // lock rank 35, leaf
// Set by SetHomeFolder and read by ProgramFolder, both under gHomeLock; empty means no home folder
// was set.
fs::path gHomeFolder;

std::string ErrnoText(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

bool IsWritableFolder(const fs::path& folder) {
  // Write and search permission are both needed to create files in the folder; an empty path
  // counts as not writable.
  return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

const fs::path& UsableFolder(const fs::path& folder) {
  std::error_code error;
  // The create error only explains a failure: a folder that already exists passes the is_directory
  // check whatever create_directories reported.
  fs::create_directories(folder, error);
  std::error_code ignored;
  if (fs::is_directory(folder, ignored)) return folder;
  const std::string reason = error ? error.message() : "it is not a folder";
  throw EProgramFolderError("cannot use " + folder.string() + " as the program folder: " +
                            reason);
}

// The file a save replaces: the target of a symbolic link (followed to its
// end), else the path itself.
fs::path SaveTarget(const fs::path& path) {
  std::error_code error;
  // A path that is not a symbolic link, or whose status cannot be read, is returned unchanged.
  if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
  // weakly_canonical follows every link in a chain, so a link to a link resolves to the final
  // file; on error the link path itself is used.
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved;
}
}  // namespace

void SetHomeFolder(const fs::path& folder) {
  std::lock_guard lock(gHomeLock);
  gHomeFolder = folder;
}

fs::path ExecutablePath() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

fs::path ProgramFolder() {
  {
    std::lock_guard lock(gHomeLock);
    // A home folder that was set wins and is created when needed; if it cannot be used, this
    // throws instead of falling back.
    if (!gHomeFolder.empty()) return UsableFolder(gHomeFolder);
  }
  const fs::path exeFolder = ExecutablePath().parent_path();
  // Next comes the executable's folder when it is writable, else $HOME/.config/orb, or
  // ./.config/orb when HOME is unset.
  if (IsWritableFolder(exeFolder)) return exeFolder;
  const char* home = std::getenv("HOME");
  return UsableFolder(fs::path(home != nullptr ? home : ".") / ".config" / "orb");
}

bool WriteFileAtomic(const fs::path& link, std::string_view content, std::string& error, TFileAccess access) {
  // The process id plus this counter gives each save its own temporary name, such as
  // "settings.ini.tmp4242_0"; O_EXCL refuses a leftover file with the same name.
  static std::atomic<unsigned> counter{0};
  const fs::path path = SaveTarget(link);
  const fs::path temp = path.string() + ".tmp" + std::to_string(getpid()) + "_" +
                        std::to_string(counter.fetch_add(1));
  const bool ownerOnly = access == TFileAccess::OwnerOnly;
  // The file is created 0600 for owner-only saves, else 0644, both before the umask applies.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
  if (fd < 0) {
    error = ErrnoText("cannot create", temp);
    return false;
  }
  // The new file keeps the protection the user gave the old one.
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    // For owner-only files the group and other bits are masked off, so an old 0644 becomes 0600; a
    // failed chmod aborts the save only when the file must stay private.
    const mode_t mode = old.st_mode & (ownerOnly ? 07700 : 07777);
    if (fchmod(fd, mode) != 0 && ownerOnly) {
      error = ErrnoText("cannot protect", temp);
      close(fd);
      unlink(temp.c_str());
      return false;
    }
  }
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    // An interrupted write is retried; zero or another error stops the loop, and the short count
    // then fails ok below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The fsync comes before the rename, so the data is on disk before the target name points at it.
  const bool ok = written == content.size() && fsync(fd) == 0;
  if (!ok) error = ErrnoText("cannot write", temp);
  close(fd);
  // rename replaces the target in one step: readers see the old file or the new one, never a
  // half-written one.
  if (ok && rename(temp.c_str(), path.c_str()) == 0) {
    // The rename itself must reach the disk too.
    const int dir = open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return true;
  }
  if (ok) error = ErrnoText("cannot rename to", path);
  // On any failure the temporary is removed and the target stays untouched.
  unlink(temp.c_str());
  return false;
}

std::string FileKindText(const fs::path& path) {
  struct stat status {};
  // stat follows links, so a link reports the kind of its target; when stat fails, the errno text
  // is returned instead.
  if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
  switch (status.st_mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    case S_IFSOCK:
      return "a socket";
    default:
      return "not a regular file";
  }
}

bool ReadWholeFile(const fs::path& path, std::string& content, std::string& error,
                   uint64_t maxBytes) {
  // Non-blocking, so that opening a FIFO without a writer does not hang.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText("cannot open", path);
    return false;
  }
  struct stat status {};
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // A FIFO, device or folder is refused before any read, as is a regular file larger than
  // maxBytes.
  if (!regular || static_cast<uint64_t>(status.st_size) > maxBytes) {
    error = "cannot read " + path.string() + ": " +
            (regular ? "larger than " + std::to_string(maxBytes) + " bytes"
                     : "it is " + FileKindText(path) + ", not a regular file");
    close(fd);
    return false;
  }
  // The buffer is sized from fstat; bytes added after this point are not read.
  content.resize(static_cast<size_t>(status.st_size));
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoText("cannot read", path);
      close(fd);
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<size_t>(n);
  }
  // Trims the buffer to the bytes actually read when the file shrank.
  content.resize(done);
  close(fd);
  return true;
}

TExclusiveFile::~TExclusiveFile() { Close(); }

// The moved-from object gets -1, so its destructor does not close the descriptor that now belongs
// here.
TExclusiveFile::TExclusiveFile(TExclusiveFile&& other) noexcept
    : FFd(other.FFd), FPosition(other.FPosition) {
  other.FFd = -1;
}

TExclusiveFile& TExclusiveFile::operator=(TExclusiveFile&& other) noexcept {
  // Without the self-move check, Close would shut the very descriptor being kept.
  if (this != &other) {
    Close();
    FFd = other.FFd;
    FPosition = other.FPosition;
    other.FFd = -1;
  }
  return *this;
}

bool TExclusiveFile::Open(const fs::path& path, bool truncate, std::string& error) {
  Close();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = ErrnoText("cannot open", path);
    return false;
  }
  // With LOCK_NB a second writer fails at once instead of waiting; flock is advisory, so it keeps
  // out only writers that also lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = ErrnoText("in use by another writer:", path);
    close(fd);
    return false;
  }
  // The file is emptied only once the lock is held, so a file in use by another locking writer is
  // never cut.
  if (truncate && ftruncate(fd, 0) != 0) {
    error = ErrnoText("cannot empty", path);
    close(fd);
    return false;
  }
  // Appending starts at the current end: a 512-byte file gives a position of 512.
  const off_t end = truncate ? 0 : lseek(fd, 0, SEEK_END);
  if (end < 0) {
    error = ErrnoText("cannot open", path);
    close(fd);
    return false;
  }
  FFd = fd;
  FPosition = end;
  return true;
}

bool TExclusiveFile::CreateNew(const fs::path& path, std::string& error) {
  Close();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = ErrnoText("cannot create", path);
    return false;
  }
  flock(fd, LOCK_EX | LOCK_NB);  // a new file has no other writer yet
  FFd = fd;
  FPosition = 0;
  return true;
}

void TExclusiveFile::Close() {
  if (FFd < 0) return;
  close(FFd);  // also releases the lock
  FFd = -1;
}

bool TExclusiveFile::Write(std::string_view data) {
  if (FFd < 0) return false;
  // The position is kept here: pwrite spares the kernel the lock of the
  // shared file position on every line.
  while (!data.empty()) {
    // pwrite writes at FPosition whatever the descriptor's own offset is.
    const ssize_t n = pwrite(FFd, data.data(), data.size(), static_cast<off_t>(FPosition));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
    FPosition += n;
  }
  return true;
}

bool TExclusiveFile::WriteWhole(std::string_view data) {
  // The start is remembered so a partial write can be undone.
  const int64_t start = FPosition;
  if (Write(data)) return true;
  CutBack(start);
  return false;
}

void TExclusiveFile::CutBack(int64_t position) {
  // errno is saved and restored, so the caller still sees the failed write's error rather than one
  // from fstat or ftruncate.
  const int reason = errno;
  struct stat status {};
  // Only a part that grew the file is cut off; text written over older
  // text stays.
  if (FFd >= 0 && FPosition > position && fstat(FFd, &status) == 0 &&
      status.st_size <= FPosition) {
    // When the cut fails too, the next write still goes over the rest.
    [[maybe_unused]] const int cut = ftruncate(FFd, static_cast<off_t>(position));
  }
  // The position goes back to the start even when nothing was cut, so the next write covers the
  // partial bytes.
  FPosition = position;
  errno = reason;
}

bool TExclusiveFile::Seek(int64_t position) {
  // A position past the end is accepted; the next write then leaves a gap before its data.
  if (FFd < 0 || position < 0) return false;
  FPosition = position;
  return true;
}

// Cuts off everything after the position: after Seek(100), a 300-byte file becomes 100 bytes.
bool TExclusiveFile::TruncateAtPosition() {
  return FFd >= 0 && ftruncate(FFd, static_cast<off_t>(FPosition)) == 0;
}

int64_t TExclusiveFile::Position() const { return FFd >= 0 ? FPosition : -1; }

bool ProbeWritableFolder(const fs::path& folder, std::string& reason) {
  // mkstemp fills in the six X's and creates the file, so the probe is a real create in the folder
  // rather than a permission check.
  std::string name = (folder / ".orb-probe-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(name.c_str());
  return true;
}

fs::path CreateUniqueFile(const fs::path& folder, std::string_view stem, std::string_view ending,
                          TExclusiveFile& file, std::string& error) {
  constexpr int kMaxTries = 1000;
  // Tries stem plus ending first, then "-2", "-3" and so on up to "-1000": "log.txt", then
  // "log-2.txt".
  for (int n = 1; n <= kMaxTries; ++n) {
    std::string name(stem);
    if (n > 1) {
      name += '-';
      name += IntToText(n);
    }
    name += ending;
    const fs::path path = folder / name;
    if (file.CreateNew(path, error)) return path;
    // Only a name clash moves on to the next number; any other failure stops at once with
    // CreateNew's error text.
    if (errno != EEXIST) return {};
  }
  error = "no free file name for " + std::string(stem) + std::string(ending);
  return {};
}

}  // namespace orb
