// orb-cli mail --test ADDRESS: the test e-mail of the mail-server dialog,
// sent with the account the settings choose, and the dialog's answer.

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "app/Commands.h"
#include "notify/Notifications.h"
#include "platform/Files.h"
#include "settings/App_Settings.h"
#include "settings/ORB_Settings.h"

namespace orb::cli {

void AddMailCommand(CLI::App& app, TCliContext& context) {
  auto address = std::make_shared<std::string>();
  auto* mail = app.add_subcommand("mail", "E-mail: send the test e-mail with the stored mail-server account");
  mail->add_option("--test", *address, "Send the test e-mail to ADDRESS and wait for the server's answer")
      ->required();
  mail->callback([address, &context] {
    try {
      const std::filesystem::path folder = ProgramFolder();
      // Read only: the settings file is not written.
      TORBSettings settings(TORBSettings::DefaultFileName(), folder.string());
      const TTestMailResult result = SendTestEMail(ChooseLogin(settings), *address);
      (result.Ok ? std::cout : std::cerr) << result.Text << "\n";
      context.ExitCode = result.Ok ? kExitOk : kExitCannotStart;
    } catch (const std::exception& error) {
      std::cerr << "orb-cli: " << DescribeSettingsError(error) << "\n";
      context.ExitCode = kExitCannotStart;
    }
  });
}

}  // namespace orb::cli
