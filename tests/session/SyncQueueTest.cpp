/*
 * Checks the main-window sync records and their bounded queue: how a record renders as text, that
 * records pop in the order they were added, how a full queue sheds records, and whether adding a
 * record writes to the debug log. Records are built as {What, Code, aInt, text, Sender}. The queue
 * takes a debug configuration pointer and an optional bound. Only the log cases pass a
 * configuration, which the fixture loads from a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuglog/LogUnit.h"
#include "session/ORB_Sync.h"
#include "settings/ORB_DebugConf.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// The fields read as session slot, a flag and a generation. ToString prints only the slot and the
// flag, as "Session 0/False".
constexpr TSessionRef kA{0, false, 1};
constexpr TSessionRef kB{1, false, 2};

TEST(MainSyncData, ToStringNamesTheCodeAndTheSender) {
  struct TCase {
    TMainSyncData Data;
    std::string Text;
  };
  // A What value with no name prints as "Unknown what=N", and an empty sender prints as "nil".
  const TCase cases[] = {
      {{swMode, 2, 0, "", kA}, "TMainSyncData Mode Code=2, aInt=0, , Sender=Session 0/False"},
      {{swRateIndex, 3, 100, "100ms", TSessionRef{4, true, 9}},
       "TMainSyncData RateIndex Code=3, aInt=100, 100ms, Sender=Session 4/True"},
      {{swORCOnly, 0, 0, "", kB},
       "TMainSyncData ORC only Code=0, aInt=0, , Sender=Session 1/False"},
      {{swDevices, -1, 0, "x", std::nullopt},
       "TMainSyncData Devices Code=-1, aInt=0, x, Sender=nil"},
      {{0, 0, 0, "", std::nullopt}, "TMainSyncData Unknown what=0 Code=0, aInt=0, , Sender=nil"},
      {{22, 5, 6, "", kA},
       "TMainSyncData Unknown what=22 Code=5, aInt=6, , Sender=Session 0/False"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Data.ToString(), c.Text);
}

// Pops until Pop returns an empty optional, so the queue is empty afterwards. Only What and Code
// are kept; for example swMode is 7 and swDataReset is 1.
std::vector<std::pair<int, int>> Drain(TMainSyncQueue& queue) {
  std::vector<std::pair<int, int>> out;
  while (auto data = queue.Pop()) out.emplace_back(data->What, data->Code);
  return out;
}

TEST(MainSyncQueue, PopsInTheOrderQueuedAndNothingWhenEmpty) {
  TMainSyncQueue queue(nullptr);
  EXPECT_FALSE(queue.Pop().has_value());
  queue.AddSync({swMode, 1, 0, "", kA});
  queue.AddSync({swDataReset, 0, 0, "", kA});
  queue.AddSync({swMode, 2, 0, "", kA});
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(Drain(queue), (std::vector<std::pair<int, int>>{{7, 1}, {1, 0}, {7, 2}}))
      << "below the bound nothing is merged";
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(MainSyncQueue, AFullQueueDropsSupersededRecordsFirst) {
  // With a bound of 8, the ninth record meets a full queue. Older records with the same What and
  // an equal sender are dropped first: Mode 1 and Mode 2 of kA give way to Mode 3, and PPI 4 gives
  // way to PPI 5. That leaves five records, and adding Devices makes six. Each survivor stays at
  // the place of its newest copy, and kB's Mode is kept because its sender differs.
  TMainSyncQueue queue(nullptr, 8);
  queue.AddSync({swMode, 1, 0, "", kA});
  queue.AddSync({swRateIndex, 3, 0, "", kA});
  queue.AddSync({swMode, 2, 0, "", kA});
  queue.AddSync({swDataReset, 0, 0, "", kA});
  queue.AddSync({swMode, 1, 0, "", kB});
  queue.AddSync({swMode, 3, 0, "", kA});
  queue.AddSync({swPPI, 4, 0, "", std::nullopt});
  queue.AddSync({swPPI, 5, 0, "", std::nullopt});
  queue.AddSync({swDevices, 0, 0, "", kA});
  EXPECT_EQ(Drain(queue),
            (std::vector<std::pair<int, int>>{{6, 3}, {1, 0}, {7, 1}, {7, 3}, {20, 5}, {21, 0}}));
}

TEST(MainSyncQueue, AFullQueueOfDistinctRecordsDropsTheOldestDownToThreeQuarters) {
  TMainSyncQueue queue(nullptr, 8);
  // Every sender differs by generation, so no record supersedes another.
  for (int i = 0; i < 8; ++i) {
    // One session slot refilled again and again: each generation is another sender.
    queue.AddSync({swMode, i, 0, "", TSessionRef{0, false, static_cast<uint64_t>(i)}});
  }
  // The ninth add sheds the oldest records down to 6 (three quarters of 8) and then appends,
  // giving 7. The tenth add fits below the bound, so codes 0 and 1 are the only ones lost.
  queue.AddSync({swMode, 8, 0, "", TSessionRef{0, false, 8}});
  EXPECT_EQ(queue.Size(), 7u);
  queue.AddSync({swMode, 9, 0, "", TSessionRef{0, false, 9}});
  EXPECT_EQ(Drain(queue), (std::vector<std::pair<int, int>>{
                              {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}, {7, 9}}));
}

class SyncLogTest : public ::testing::Test {
 protected:
  // FConf's initializer reads FFolder, which works only because FFolder is declared first; members
  // are built in declaration order.
  SyncLogTest() : FConf((FFolder / "ORB_DebugConf.ini").string()) {
    FConf.SetLogId(CreateLogger());
    SetLogFile(FConf.LogId(), LogPath(), false);
    LogDebug(FConf.LogId(), "opened");
  }
  std::string LogPath() const { return (FFolder / "debug.log").string(); }

  test::TTempFolder FFolder;
  TDebugConf FConf;
};

TEST_F(SyncLogTest, AddSyncWritesTheRecordInCategorySync) {
  // With the default switches Sync is on, so AddSync writes the record's ToString after the prefix
  // "ORB_Sync.AddSync".
  FConf.GetConfig();
  TMainSyncQueue queue(&FConf);
  queue.AddSync({swPeer, 1, 0, "", kB});
  EXPECT_NE(test::ReadFile(LogPath()).find(
                "ORB_Sync.AddSync TMainSyncData Peer Code=1, aInt=0, , Sender=Session 1/False"),
            std::string::npos);
}

TEST_F(SyncLogTest, AddSyncWritesNothingWhenTheSyncSwitchIsOff) {
  test::WriteFile(FFolder / "ORB_DebugConf.ini", "Sync=False\n");
  // UpdateConfig rereads the file and turns Sync off. The record is still queued, but nothing
  // reaches the log.
  FConf.UpdateConfig();
  TMainSyncQueue queue(&FConf);
  queue.AddSync({swPeer, 1, 0, "", kB});
  EXPECT_EQ(test::ReadFile(LogPath()).find("ORB_Sync"), std::string::npos);
  EXPECT_EQ(queue.Size(), 1u);
}

}  // namespace
}  // namespace orb
