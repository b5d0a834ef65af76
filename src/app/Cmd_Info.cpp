// orb-cli info: where the program keeps its files, and their state. Creates
// the settings files with their defaults when they are missing.

#include <exception>
#include <iostream>

#include "app/Commands.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"
#include "settings/App_Settings.h"
#include "settings/ORB_DebugConf.h"
#include "settings/ORB_Settings.h"

namespace orb::cli {

// Registers info. Its callback prints the folder, then saves both settings files under a folder
// lock, which creates missing ones with their defaults, and finally prints their names and
// formats.
void AddInfoCommand(CLI::App& app, TCliContext& context) {
  auto* info =
      app.add_subcommand("info", "Show where ORB keeps its files and create missing settings");
  info->callback([&context] {
    try {
      const std::filesystem::path folder = ProgramFolder();
      std::cout << "ORB " << ORB_VERSION << "\n"
                << "Program folder: " << folder.string() << "\n";
      // Saving beside a running instance would overwrite its settings.
      const TFolderLock lock(folder);
      // Both objects are built and saved while the lock is held; the lock is released when the
      // outer try block ends.
      TORBSettings settings(TORBSettings::DefaultFileName(), folder.string());
      TDebugConf debugConf(TDebugConf::DefaultFileName());
      // A failed save gives kExitNotWritten. Anything thrown outside this block, for example by
      // ProgramFolder, the lock or the constructors, reaches the outer catch and gives
      // kExitCannotStart.
      try {
        settings.SaveSettings();
        debugConf.SaveSettings();
      } catch (const std::exception& error) {
        std::cerr << "orb-cli: " << DescribeSettingsError(error) << "\n";
        context.ExitCode = kExitNotWritten;
        return;
      }
      // Printed only after both saves succeeded; the separators show the formats the settings use
      // for windows and log files.
      std::cout << "Settings: " << settings.Filename() << " (format " << settings.VersionFormat()
                << ", decimal separator windows '" << settings.FormatSettingsWin().DecimalSeparator
                << "', log files '" << settings.FormatSettingsLog().DecimalSeparator << "')\n"
                << "Debug configuration: " << debugConf.Filename() << "\n";
      context.ExitCode = kExitOk;
    } catch (const std::exception& error) {
      std::cerr << "orb-cli: " << DescribeSettingsError(error) << "\n";
      context.ExitCode = kExitCannotStart;
    }
  });
}

}  // namespace orb::cli
