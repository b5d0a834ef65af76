#pragma once
// File helpers: the program's folder, atomic replacement of saved files and
// files opened for exclusive writing.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orb {

// The program's folder could not be used: not a folder, or not creatable.
class EProgramFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's folder: the `--home` folder when one was given, else the
// executable's folder when it is writable, else ~/.config/orb (created).
// Throws EProgramFolderError naming the folder when it cannot be used.
void SetHomeFolder(const std::filesystem::path& folder);
std::filesystem::path ProgramFolder();
std::filesystem::path ExecutablePath();

// Who may read a saved file: as the user set it (a new file by the umask),
// or only its owner (a file with secrets: 0600 when new, and an old file
// loses the bits of group and others).
enum class TFileAccess { Keep, OwnerOnly };

// Replaces `path` by `content` so that a crash leaves either the old or the
// new file: temporary file beside it, flush to disk, rename over the target.
// A symbolic link stays a link (its target is replaced), and the target
// keeps its permission bits, less those `access` takes away. The content is
// written only once the bits are set.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view content,
                     std::string& error, TFileAccess access = TFileAccess::Keep);

// What is at `path`, for messages: "a regular file", "a folder", "a FIFO",
// "a device", "a socket", or why it cannot be looked at.
std::string FileKindText(const std::filesystem::path& path);

// Only regular files of at most `maxBytes` bytes: a FIFO, a device or a
// folder would hang or never end, so they fail at once with what they are.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content, std::string& error,
                   uint64_t maxBytes = UINT64_MAX);

// A file opened for writing that no other writer can open at the same time
// (advisory lock, held until Close). Positions are byte offsets.
// True when a file can be created in `folder`: a uniquely named probe file
// is created and removed again, so no file of the user's is ever touched.
bool ProbeWritableFolder(const std::filesystem::path& folder, std::string& reason);

class TExclusiveFile;
// Creates folder/(stem + ending), or folder/(stem + "-2" + ending) and so on
// when that name is taken, so that an earlier file is never overwritten.
// Returns the path created, or an empty path with `error` set.
std::filesystem::path CreateUniqueFile(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view ending, TExclusiveFile& file,
                                       std::string& error);

class TExclusiveFile {
 public:
  TExclusiveFile() = default;
  ~TExclusiveFile();
  TExclusiveFile(const TExclusiveFile&) = delete;
  TExclusiveFile& operator=(const TExclusiveFile&) = delete;
  TExclusiveFile(TExclusiveFile&& other) noexcept;
  TExclusiveFile& operator=(TExclusiveFile&& other) noexcept;

  // Creates the file when missing; `truncate` empties it. False with `error`
  // set when it cannot be opened or another writer holds it.
  bool Open(const std::filesystem::path& path, bool truncate, std::string& error);
  // Only a file that does not exist yet; false (errno EEXIST) otherwise.
  bool CreateNew(const std::filesystem::path& path, std::string& error);
  void Close();
  bool IsOpen() const { return FFd >= 0; }

  // The whole text or false (errno set); a failure may leave a part
  // written, and Position() is after that part.
  bool Write(std::string_view data);
  // The whole text or nothing: a write that fails halfway (a full disk) is
  // cut off again, so the file still ends where it ended before.
  bool WriteWhole(std::string_view data);
  // After a failed Write: the part written past `position` is cut off again
  // and the next write goes there. Keeps errno.
  void CutBack(int64_t position);
  bool Seek(int64_t position);
  bool TruncateAtPosition();
  int64_t Position() const;

 private:
  int FFd = -1;
  int64_t FPosition = 0;  // where the next write goes
};

}  // namespace orb
