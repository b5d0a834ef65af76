// The archive store on a fake clock: minute and hourly files compared byte
// for byte with the records they must hold, restarts from the state file,
// and the lock on the root folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logging/StoreData.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

TDateTime At(int hour, int minute, int second) {
  TDateTime value;
  EXPECT_TRUE(TryEncodeDateTime({2026, 12, 9, hour, minute, second, 0}, value));
  return value;
}

// An item as the data server hands it: its length, then its bytes.
std::string Item(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

std::string RecordBytes(TDateTime start, TDateTime end, const std::string& data) {
  std::string bytes;
  AppendStoreDataRecord(bytes, {start, end, data});
  return bytes;
}

class StoreDataTest : public ::testing::Test {
 protected:
  std::unique_ptr<TStoreDataClass> NewStore() {
    auto store = std::make_unique<TStoreDataClass>(-1, root.string(), clock);
    store->SetOnError([this](const void*, const std::string& text) { errors.push_back(text); });
    store->SetStorageEnabled(true);
    return store;
  }

  void Take(TStoreDataClass& store, TDateTime when, std::string_view text) {
    clock.SetUtc(when);
    store.TakeData(Item(text));
  }

  std::string Minute(int hour, int minute) const {
    return (root / "MeasuringData_Current" / ("20261209_" + Two(hour) + Two(minute) + "00.dat"))
        .string();
  }
  std::string Hour(int hour) const {
    return (root / "MeasuringData_Archive" / ("20261209_" + Two(hour) + "0000.dat")).string();
  }
  static std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

  test::TTempFolder folder;
  fs::path root = folder / "archive";
  TFakeClock clock;
  std::vector<std::string> errors;
};

TEST_F(StoreDataTest, AMinuteIsOneRecordWrittenByTheFirstItemAfterIt) {
  auto store = NewStore();
  Take(*store, At(10, 15, 20), "a");
  Take(*store, At(10, 15, 50), "bb");
  EXPECT_FALSE(fs::exists(Minute(10, 15)));
  Take(*store, At(10, 16, 5), "ccc");
  store->Flush();
  EXPECT_EQ(test::ReadFile(Minute(10, 15)),
            RecordBytes(At(10, 15, 20), At(10, 16, 5), Item("a") + Item("bb") + Item("ccc")));
  store->TakeData("");  // nothing to archive
  EXPECT_TRUE(errors.empty());
}

// A minute that cannot be written (here a folder stands where its file
// goes) stays queued and is reported; at the end the store says that not
// everything was written and leaves the hour unpacked, so the hourly file
// is not replaced by a pack that lacks that minute.
TEST_F(StoreDataTest, AMinuteThatCannotBeWrittenLeavesTheHourUnpackedAtTheEnd) {
  auto store = NewStore();
  fs::create_directories(fs::path(Minute(10, 15)) / "blocked");
  Take(*store, At(10, 15, 20), "a");
  Take(*store, At(10, 16, 5), "bb");
  store->Flush();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with(" Error on saving current file: " + Minute(10, 15)))
      << errors[0];
  test::WriteFile(Hour(10), "earlier hour");
  Take(*store, At(10, 16, 30), "ccc");
  EXPECT_FALSE(store->Close());
  EXPECT_EQ(test::ReadFile(Hour(10)), "earlier hour");
  EXPECT_TRUE(fs::exists(Minute(10, 16)));
  EXPECT_TRUE(store->Close()) << "closed once";
}

// The hour is packed when a minute of the next hour begins, also when no
// item came in its first minute; the minute files go.
TEST_F(StoreDataTest, AnHourIsPackedWhenTheNextHourBeginsEvenAfterAGap) {
  auto store = NewStore();
  Take(*store, At(10, 58, 10), "a");
  Take(*store, At(10, 59, 15), "b");  // closes 10:58
  Take(*store, At(11, 5, 20), "c");   // closes 10:59 and the hour
  store->Flush();
  const std::string expected = RecordBytes(At(10, 58, 10), At(10, 59, 15), Item("a") + Item("b")) +
                               RecordBytes(At(10, 59, 15), At(11, 5, 20), Item("c"));
  EXPECT_EQ(test::ReadFile(Hour(10)), expected);
  EXPECT_FALSE(fs::exists(Minute(10, 58)));
  EXPECT_FALSE(fs::exists(Minute(10, 59)));
  EXPECT_TRUE(store->IsArchiveData(At(10, 30, 0)));
  EXPECT_FALSE(store->IsArchiveData(At(11, 30, 0)));
  EXPECT_EQ(store->GetArchiveFilename(At(11, 5, 20)), Hour(11));
  std::vector<TStoreDataRecord> records;
  ASSERT_TRUE(store->Loader().LoadFromFile(Hour(10), records, 10));
  EXPECT_EQ(records.size(), 2u);
}

// A restart inside the saved minute continues that minute with its items;
// a restart in a later hour packs the saved hour.
TEST_F(StoreDataTest, ARestartLosesNoItem) {
  {
    auto store = NewStore();
    Take(*store, At(10, 14, 10), "a");
    Take(*store, At(10, 15, 20), "b");  // goes into 10:14 and closes it
    Take(*store, At(10, 15, 30), "c");
    clock.SetUtc(At(10, 15, 40));
  }
  {
    clock.SetUtc(At(10, 15, 50));
    auto store = NewStore();
    Take(*store, At(10, 16, 5), "d");
    store->Flush();
    EXPECT_EQ(test::ReadFile(Minute(10, 15)),
              RecordBytes(At(10, 15, 20), At(10, 16, 5), Item("c") + Item("d")));
    clock.SetUtc(At(10, 16, 30));
  }
  clock.SetUtc(At(11, 2, 0));
  auto store = NewStore();
  std::vector<TStoreDataRecord> records;
  ASSERT_TRUE(store->Loader().LoadFromFile(Hour(10), records, 10));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Data, Item("a") + Item("b"));
  EXPECT_EQ(records[1].Data, Item("c") + Item("d"));
  EXPECT_FALSE(fs::exists(Minute(10, 14)));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Minute files that no state file lists, as a run that crashed leaves them:
// at the next start an hour that is over is packed from them (with the
// minutes the state file lists), the running hour goes on with them, and an
// hour whose file exists already keeps them.
TEST_F(StoreDataTest, MinuteFilesACrashLeftStillReachTheArchive) {
  {
    clock.SetUtc(At(7, 14, 10));
    auto store = NewStore();
    Take(*store, At(7, 14, 10), "a");
    Take(*store, At(7, 15, 20), "b");  // goes into 7:14 and closes it
    clock.SetUtc(At(7, 15, 30));
  }
  // A second run, started in hour 7, removed the hour's file (it is written
  // again when the hour is over) and crashed after its first minute.
  fs::remove(Hour(7));
  const std::string minute0716 = RecordBytes(At(7, 16, 0), At(7, 17, 0), Item("c"));
  const std::string minute0858 = RecordBytes(At(8, 58, 0), At(8, 59, 0), Item("d"));
  const std::string minute0859 = RecordBytes(At(8, 59, 0), At(9, 0, 0), Item("e"));
  const std::string minute1000 = RecordBytes(At(10, 0, 0), At(10, 1, 0), Item("f"));
  test::WriteFile(Minute(7, 16), minute0716);
  test::WriteFile(Minute(8, 59), minute0859);
  test::WriteFile(Minute(8, 58), minute0858);
  test::WriteFile(Hour(9), "hour 9");
  test::WriteFile(Minute(9, 30), "minute 9:30");
  test::WriteFile(Minute(10, 0), minute1000);
  const fs::path notOurs = root / "MeasuringData_Current" / "notes.dat";
  test::WriteFile(notOurs, "n");

  clock.SetUtc(At(10, 2, 0));
  auto store = NewStore();
  std::vector<TStoreDataRecord> hour7;
  ASSERT_TRUE(store->Loader().LoadFromFile(Hour(7), hour7, 10));
  ASSERT_EQ(hour7.size(), 2u);
  EXPECT_EQ(hour7[0].Data, Item("a") + Item("b"));
  EXPECT_EQ(hour7[1].Data, Item("c"));
  EXPECT_EQ(test::ReadFile(Hour(8)), minute0858 + minute0859);
  for (const auto& gone : {Minute(7, 14), Minute(7, 16), Minute(8, 58), Minute(8, 59)}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  EXPECT_EQ(test::ReadFile(Hour(9)), "hour 9");
  EXPECT_EQ(test::ReadFile(Minute(9, 30)), "minute 9:30");
  EXPECT_TRUE(fs::exists(notOurs));

  Take(*store, At(10, 2, 10), "g");
  Take(*store, At(11, 0, 5), "h");  // closes 10:02 and the hour
  store->Flush();
  EXPECT_EQ(test::ReadFile(Hour(10)),
            minute1000 + RecordBytes(At(10, 2, 10), At(11, 0, 5), Item("g") + Item("h")));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The files are written beside the report thread. An hour that cannot be
// written keeps its minute files and is tried again with the next minute;
// a request for it waits while it is being packed.
TEST_F(StoreDataTest, AnHourThatCannotBeWrittenKeepsItsMinutesUntilItIs) {
  auto store = NewStore();
  Take(*store, At(10, 58, 10), "a");
  Take(*store, At(10, 59, 15), "b");
  const fs::path archive = root / "MeasuringData_Archive";
  fs::remove_all(archive);
  test::WriteFile(archive, "in the way");  // no hourly file can be made
  Take(*store, At(11, 0, 20), "c");  // closes 10:59 and the hour
  store->Flush();
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().find("Error on saving archive file: " + Hour(10)), std::string::npos) << errors.front();
  EXPECT_TRUE(fs::exists(Minute(10, 58)));
  EXPECT_TRUE(fs::exists(Minute(10, 59)));

  fs::remove(archive);
  fs::create_directories(archive);
  Take(*store, At(11, 1, 30), "d");  // closes 11:00; the hour goes first
  EXPECT_TRUE(store->IsArchiveData(At(10, 30, 0)));
  store->Flush();
  std::vector<TStoreDataRecord> records;
  ASSERT_TRUE(store->Loader().LoadFromFile(Hour(10), records, 10));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Data, Item("a") + Item("b"));
  EXPECT_EQ(records[1].Data, Item("c"));
  EXPECT_FALSE(fs::exists(Minute(10, 58)));
  EXPECT_TRUE(fs::exists(Minute(11, 0)));
}

TEST_F(StoreDataTest, ARootInUseIsRefusedAndAStaleLockTakenOver) {
  auto first = NewStore();
  const fs::path lock = root / std::string(TStoreDataClass::kLockFileName);
  ASSERT_TRUE(fs::exists(lock));
  try {
    TStoreDataClass second(-1, root.string(), clock);
    FAIL() << "a second store took a root in use";
  } catch (const EStoreRootInUse& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Storage Root Directory " + root.string() + "/ is already used by ", 0),
              0u)
        << e.what();
  }
  first.reset();
  EXPECT_FALSE(fs::exists(lock));

  // A lock file nobody holds is left from a program that ended.
  test::WriteFile(lock, "/opt/other/orb\nPID 1\n");
  auto store = NewStore();
  ASSERT_EQ(errors.size(), 0u);  // the handler is set after creation
  EXPECT_NE(test::ReadFile(lock).find("PID "), std::string::npos);
}

TEST_F(StoreDataTest, SwitchingOffKeepsTheLockAndOnAgainMakesTheFolders) {
  auto store = NewStore();
  store->SetStorageEnabled(false);
  EXPECT_TRUE(fs::exists(root / std::string(TStoreDataClass::kLockFileName)));
  fs::remove_all(root / "MeasuringData_Current");
  fs::remove_all(root / "MeasuringData_Archive");
  Take(*store, At(9, 0, 1), "ignored");
  store->SetStorageEnabled(true);
  EXPECT_TRUE(fs::exists(root / "MeasuringData_Current"));
  EXPECT_TRUE(fs::exists(root / "MeasuringData_Archive"));
  Take(*store, At(9, 0, 2), "a");
  Take(*store, At(9, 1, 2), "b");
  store->Flush();
  EXPECT_EQ(test::ReadFile(Minute(9, 0)),
            RecordBytes(At(9, 0, 2), At(9, 1, 2), Item("a") + Item("b")));
}

TEST(StoreDataLoaderTest, ADamagedFileIsAReadError) {
  test::TTempFolder folder;
  std::string bytes = RecordBytes(At(1, 0, 0), At(1, 1, 0), "abc");
  bytes += RecordBytes(At(1, 1, 0), At(1, 2, 0), "defg").substr(0, 22);  // cut off
  const auto path = (folder / "cut.dat").string();
  test::WriteFile(path, bytes);
  std::vector<std::string> errors;
  TStoreDataLoader loader(-1);
  loader.SetOnError([&](const void*, const std::string& text) { errors.push_back(text); });
  int count = 0;
  EXPECT_FALSE(loader.LoadRecordCountFromFile(path, count));
  EXPECT_EQ(count, 1);
  std::vector<TStoreDataRecord> records;
  EXPECT_FALSE(loader.LoadFromFile(path, records, 10));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Data, "abc");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("Error on reading file: " + path + "\r\n", 0), 0u);
  EXPECT_FALSE(loader.LoadFromFile((folder / "missing.dat").string(), records, 10));
}

}  // namespace
}  // namespace orb
