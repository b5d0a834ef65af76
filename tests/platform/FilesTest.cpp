/*
 * Tests the file helpers on temporary folders. They check that an atomic write replaces a file
 * without leaving a temporary, keeps its mode and writes through a link. They check that an
 * exclusive file refuses a second writer, and that whole-file reading accepts only regular files
 * up to a size limit. They also check how the program folder is chosen, reported and locked. Tests
 * that set the home folder reset it at the end, because it is process-wide state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/Files.h"
#include "platform/FolderLock.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

TEST(Files, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
  test::TTempFolder folder;
  const auto path = folder / "ORB_App.ini";
  test::WriteFile(path, "old");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, "new content\n", error)) << error;
  EXPECT_EQ(test::ReadFile(path), "new content\n");
  // Only one entry remains in the folder, so the write left no temporary file next to the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(Files, AtomicWriteIntoAMissingFolderFailsWithAReason) {
  test::TTempFolder folder;
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(folder / "missing/x.ini", "x", error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
}

TEST(Files, ExclusiveFileShutsOutASecondWriter) {
  test::TTempFolder folder;
  const auto path = folder / "debug.log";
  TExclusiveFile first;
  TExclusiveFile second;
  std::string error;
  ASSERT_TRUE(first.Open(path, true, error)) << error;
  // The second open is refused while the first holder keeps the file open.
  EXPECT_FALSE(second.Open(path, false, error));
  ASSERT_TRUE(first.Write("abcdef"));
  ASSERT_TRUE(first.Seek(2));
  // Seek(2) followed by "X" overwrites the third byte, so "abcdef" becomes "abXdef" and the
  // position is 3.
  ASSERT_TRUE(first.Write("X"));
  EXPECT_EQ(first.Position(), 3);
  first.Close();
  EXPECT_EQ(test::ReadFile(path), "abXdef");
  ASSERT_TRUE(second.Open(path, false, error)) << error;
  EXPECT_EQ(second.Position(), 6);  // appends without emptying
}

TEST(Files, HomeFolderWins) {
  test::TTempFolder folder;
  // The home folder is created when needed and takes the place of the program folder.
  SetHomeFolder(folder / "home");
  EXPECT_EQ(ProgramFolder(), folder / "home");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "home"));
  SetHomeFolder({});
}

// A save keeps what the user set up: the file's protection, and a link
// to a file kept elsewhere.
TEST(Files, AtomicWriteKeepsTheModeAndReplacesTheTargetOfALink) {
  namespace fs = std::filesystem;
  // 0444 shows that even a read-only file is replaced, and still keeps its mode afterwards.
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0444), fs::perms(0664)}) {
    test::TTempFolder folder;
    const auto target = folder / "kept" / "ORB_App.ini";
    fs::create_directory(folder / "kept");
    test::WriteFile(target, "old");
    fs::permissions(target, mode);
    const auto link = folder / "ORB_App.ini";
    fs::create_symlink(target, link);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(link, "new\n", error)) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::ReadFile(target), "new\n");
    EXPECT_EQ(fs::status(target).permissions(), mode);
    // A write straight to the target must keep its mode too.
    ASSERT_TRUE(WriteFileAtomic(target, "newer\n", error)) << error;
    EXPECT_EQ(fs::status(target).permissions(), mode);
  }
}

// A FIFO would hang the reader, a device or a huge file would never end.
TEST(Files, ReadingTakesOnlyRegularFilesOfBoundedSize) {
  test::TTempFolder folder;
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  test::WriteFile(folder / "big", std::string(101, 'x'));
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {folder / "fifo", "it is a FIFO, not a regular file"},
      {folder.Path(), "it is a folder, not a regular file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {folder / "big", "larger than 100 bytes"},
      {folder / "missing", "No such file or directory"},
  };
  for (const auto& [path, reason] : cases) {
    std::string content;
    std::string error;
    // The limit is inclusive: 101 bytes fail with a limit of 100 but pass with 101. Every error
    // names the path and the reason.
    EXPECT_FALSE(ReadWholeFile(path, content, error, 100)) << path;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  std::string content;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(folder / "big", content, error, 101)) << error;
  EXPECT_EQ(content.size(), 101u);
}

TEST(Files, AProgramFolderThatIsAFileIsNamedInTheError) {
  test::TTempFolder folder;
  test::WriteFile(folder / "plain", "");
  // A plain file as home folder makes ProgramFolder throw with the path and the ENOTDIR message.
  SetHomeFolder(folder / "plain");
  try {
    ProgramFolder();
    ADD_FAILURE() << "no error";
  } catch (const EProgramFolderError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot use " + (folder / "plain").string() + " as the program folder: " +
                  std::strerror(ENOTDIR));
  }
  SetHomeFolder({});
}

// The lock is the operating system's: a second holder is refused even in
// the same process, and is told who holds the folder.
TEST(Files, AProgramFolderIsLockedByOneInstance) {
  test::TTempFolder folder;
  // The optional lets the first lock be released partway through the test, by reset below.
  std::optional<TFolderLock> first(std::in_place, folder.Path());
  try {
    TFolderLock second(folder.Path());
    ADD_FAILURE() << "locked twice";
  } catch (const EProgramFolderError& error) {
    // The holder is this very process, so the message names its own pid and executable path.
    EXPECT_EQ(std::string(error.what()),
              "the program folder " + folder.Path().string() + " is in use by process " +
                  std::to_string(getpid()) + " (" + ExecutablePath().string() + ")");
  }
  first.reset();
  // Once the first lock is gone, the folder can be locked again.
  EXPECT_NO_THROW(TFolderLock again(folder.Path()));
}

}  // namespace
}  // namespace orb
