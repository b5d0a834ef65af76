/*
 * Checks that option changes made on the main thread stay consistent for worker threads. One test
 * has two workers read the log-option snapshot while the decimal separator flips. The other has a
 * worker log through a debug configuration while its ini file is rewritten and reloaded. Workers
 * spin until a shared done flag is set and are joined before anything is checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "settings/ORB_DebugConf.h"
#include "settings/ORB_Settings.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// Workers read the published snapshot while the main thread keeps changing
// the options; every snapshot a worker sees is one that was published whole.
TEST(SettingsConcurrency, WorkersReadSnapshotsWhileTheMainThreadPublishes) {
  test::TTempFolder folder;
  TORBSettings settings("", folder.Path().string());
  const TLogOptionsSnapshot& snapshot = settings.LogOptions();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  auto reader = [&] {
    while (!done.load()) {
      const auto options = snapshot.Current();
      const bool comma = options->LogTimeFormat.find(',') != std::string::npos;
      // A snapshot counts as torn when the time format holds a comma but the decimal separator is
      // not a comma, or the other way round; SetDecSepLog is expected to change both in one
      // published step.
      if (comma != (options->FormatSettingsLog.DecimalSeparator == ',')) ++torn;
    }
  };
  std::thread first(reader);
  std::thread second(reader);
  // Even i sets ',' and odd i sets '.', so the last of the 2000 calls (i = 1999) leaves '.'.
  for (int i = 0; i < 2000; ++i) settings.SetDecSepLog(i % 2 == 0 ? ',' : '.');
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(SettingsConcurrency, WorkersLogWhileTheMainThreadReloadsTheSwitches) {
  test::TTempFolder folder;
  const std::string path = folder / "ORB_DebugConf.ini";
  TDebugConf conf(path);
  conf.GetConfig();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) {
      conf.Info(dcReportThread, "TReportThread.Execute");
      conf.Error(dcMenu, "dropped unless Menu is on");
      (void)conf.Active(dcSource);
    }
  });
  for (int i = 0; i < 200; ++i) {
    test::WriteFile(path, i % 2 == 0 ? "Menu=True\n" : "Menu=False\n");
    conf.UpdateConfig();
    conf.SetLogId(i % 2 == 0 ? -1 : 0);
  }
  done = true;
  worker.join();
  // The last pass (i = 199) is odd, so it writes "Menu=False" and reloads it, leaving Menu off.
  EXPECT_FALSE(conf.Enabled(dcMenu));
}

}  // namespace
}  // namespace orb
