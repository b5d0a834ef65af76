// The main window's channel setting commands of a counter session: nominal
// frequencies, high-resolution channels, the LTV calibration, the virtual
// channels, the Allan calculation's decay and the digital inputs' names.
// Changes that reach the device pass the connection's gate first (no serial
// link, a question without non-volatile storage, the login of a network
// counter).

#include <algorithm>

#include "config/ConfigCommands.h"
#include "config/LoginBlock.h"
#include "debuglog/LogUnit.h"
#include "display/VirtualChannelRules.h"
#include "protocol/QM_Commands.h"
#include "session/ORB_Sessions.h"
#include "session/SessionKeys.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/AllanConfiguration.h"
#include "ui/dialogs/DeviceDialogs.h"
#include "ui/dialogs/DigitalInputNames.h"
#include "ui/dialogs/HighResolutionChannels.h"
#include "ui/dialogs/NominalFrequencies.h"
#include "ui/dialogs/VirtualChannels.h"
#include "ui/views/GraphicView.h"

namespace orb {
namespace {

// Firmware above this takes a calibration table back.
constexpr int kCalibrationWriteFirmware = 60;

// Example: letter A with no friendly name gives "[A]"; with the name Lab it gives "[A: Lab]".
std::string DialogCaption(const TSessionItem& session) {
  return session.FriendlyName().empty() ? "[" + session.Letter() + "]"
                                        : "[" + session.Letter() + ": " + session.FriendlyName() + "]";
}

}  // namespace

// The gates run in order and the first that fails returns false: no counter session, a serial
// link, a declined question on a device without the flash feature, and a cancelled network login.
bool MainWindow::DeviceChangeAllowed(int index, const TDeviceChangeTexts& texts) {
  IPrompts* prompts = FServices.Seams.Prompts;
  TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return false;
  if (session->ConnectionType() == ctSerial) {
    if (prompts != nullptr) prompts->Inform(texts.Serial);
    return false;
  }
  // Without non-volatile storage the counter restarts its measurement.
  if ((session->HardFeature() & kHardFeatureFlash) == 0 && (prompts == nullptr || !prompts->Ask(texts.Question))) {
    return false;
  }
  if (session->ConnectionType() != ctNetwork) return true;
  // An injected login prompt replaces the modal LoginDialog. Either one yields the password, or
  // none on cancel.
  const std::optional<uint32_t> password = FLoginPrompt ? FLoginPrompt() : [this]() -> std::optional<uint32_t> {
    LoginDialog login(FServices.Seams.Prompts, FServices.Seams.Beeper, this);
    if (login.exec() != QDialog::Accepted) return std::nullopt;
    return login.Password();
  }();
  if (!password) {
    if (prompts != nullptr) prompts->Inform(texts.LoginMissing);
    return false;
  }
  // The login command is set on the session before true returns, so it precedes the caller's
  // change. Its block combines the password with a value from SystemLoginRandom.
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    s.SetCommand(LoginCommand(LoginBlock(*password, SystemLoginRandom()())), "Network login");
  });
  return true;
}

void MainWindow::NominalFrequenciesExecute(int index) {
  const TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return;
  std::vector<TNomFreqRow> rows;
  FCore->WithSession(index, [&rows](TQMSessionItem& s) {
    // Example: a store reporting 6 channels gives 6 rows. One reporting 0 gives all kChannels
    // rows, and a count above kChannels is capped.
    const int count = s.ORC_DM().ChannelCount() > 0 ? std::min(s.ORC_DM().ChannelCount(), TQM_ChannelData::kChannels)
                                                    : TQM_ChannelData::kChannels;
    const auto& ohr = s.OHRSettings().OHRChannels;
    for (int k = 1; k <= count; ++k) {
      TNomFreqRow row;
      row.Nominal = s.GetNomFreq(k);
      row.Current = s.ORC_DM().GetNomFrequCalculated(k);
      row.Name = s.ChannelData().ChannelName(k);
      row.Color = s.ChannelData().ChannelColor(k);
      // A channel beyond the end of the OHR list counts as not high-resolution.
      row.HighResolution = k <= static_cast<int>(ohr.size()) && ohr[static_cast<size_t>(k - 1)].enabled;
      rows.push_back(row);
    }
  });
  TORBSettings& settings = FCore->Settings();
  TNomFreqOptions options;
  options.Professional = Professional();
  options.AllDevices = settings.GlobalNomFrequ();
  NominalFrequencies dialog(this, FServices.Seams.Prompts, DialogCaption(*session), session->Color(), rows,
                            settings.FormatSettingsWin(), options);
  if (dialog.exec() != QDialog::Accepted) return;
  // The all-devices option counts only in professional mode, and only there is it stored back to
  // the settings.
  const bool global = Professional() && dialog.OptionChecked();
  if (Professional()) settings.SetGlobalNomFrequ(global);
  bool changed = false;
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    const std::vector<double>& values = dialog.Values();
    for (size_t k = 0; k < values.size(); ++k) {
      const int channel = static_cast<int>(k + 1);
      // A zero value leaves the channel unchanged, both in the settings and in the session.
      if (values[k] == 0) continue;
      // With global set, a value also goes into the settings' defaults, and the session still gets
      // it. changed covers either store.
      if (global && values[k] != settings.GetNomFreq(channel)) {
        settings.SetNomFreq(channel, values[k]);
        changed = true;
      }
      if (values[k] == s.GetNomFreq(channel)) continue;
      s.SetNomFreq(channel, values[k]);
      changed = true;
    }
    // UpdateNominalFrequencies runs once after all channels, within the same session access.
    if (changed) s.UpdateNominalFrequencies();
  });
  if (!changed) return;
  FCore->SessionInfoChanged();
  // Only GraphicView entries showing this session on either base are cleared. Other views keep
  // their data.
  for (const TChildItem& child : FChildren) {
    auto* graphic = dynamic_cast<GraphicView*>(child.View);
    if (graphic != nullptr && (graphic->SessionIndex(1) == index || graphic->SessionIndex(2) == index)) {
      graphic->ClearGraph();
    }
  }
}

void MainWindow::HighResolutionExecute(int index) {
  const TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return;
  int channels = 0;
  TOHRSettings current;
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    channels = s.ORC_DM().ChannelCount();
    current = s.OHRSettings();
  });
  // A session whose store reports no channels gets no dialog.
  if (channels <= 0) return;
  HighResolutionChannels dialog(this, FServices.Seams.Prompts, DialogCaption(*session), session->Color(), channels,
                                current, FCore->Settings().FormatSettingsWin(), FCore->LogId());
  // An unchanged choice returns before the gate, so the user is neither asked nor logged in.
  if (dialog.exec() != QDialog::Accepted || dialog.Settings() == current) return;
  const TDeviceChangeTexts texts = {
      "Next measurement will be corrupted, if OHR settings are changed!\r\nContinue?",
      "Sorry!\r\nChanging ORC High Resolution Channels via serial connection is not possible.",
      "Network connection needs login to change ORC High Resolution Channels!"};
  if (!DeviceChangeAllowed(index, texts)) return;
  // The settings reach the session only after every gate has passed.
  FCore->WithSession(index, [&](TQMSessionItem& s) { s.SetOHRSettings(dialog.Settings()); });
}

void MainWindow::LtvCalibrationExecute(int index) {
  const TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return;
  std::vector<TNomFreqRow> rows;
  TNomFreqOptions options;
  options.Calibration = true;
  // The firmware version comes from the sources by the session's multi id, outside the session
  // access.
  const int firmware = FCore->Sources().Multi_GetFirmwareVersion(session->MultiId());
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    const TLTV_DataManagement& ltv = s.LTV_DM();
    const int count = ltv.ChannelCount() > 0 ? std::min(ltv.ChannelCount(), TQM_ChannelData::kChannels)
                                             : TQM_ChannelData::kChannels;
    const TCalibrationData device = ltv.GetDeviceCalibration();
    for (int k = 1; k <= count; ++k) {
      TNomFreqRow row;
      row.Nominal = device[static_cast<size_t>(k - 1)];
      row.Current = ltv.GetCalibrateCalculated(k);
      row.Name = s.LTVChannelData().ChannelName(k);
      row.Color = s.LTVChannelData().ChannelColor(k);
      rows.push_back(row);
    }
    options.CalibrationEnabled = s.UseDeviceCalibration();
    // Example: firmware 61 with a calibration set on the device allows writing; firmware 60 does
    // not, because the comparison is strict.
    options.CalibrationWritable = ltv.DeviceCalibrationSet() && firmware > kCalibrationWriteFirmware;
  });
  // The dialog checks each entered value through the session, which can change it through the
  // reference. Each check takes its own session access.
  options.CheckCalibration = [this, index](double& value) {
    bool ok = false;
    FCore->WithSession(index, [&](TQMSessionItem& s) { ok = s.CheckCalibrationRange(value); });
    return ok;
  };
  NominalFrequencies dialog(this, FServices.Seams.Prompts, DialogCaption(*session), session->Color(), rows,
                            FCore->Settings().FormatSettingsWin(), options);
  if (dialog.exec() != QDialog::Accepted) return;
  const bool enabled = dialog.OptionChecked();
  // values starts zeroed: entries past its size are dropped, and channels the dialog did not
  // return stay zero.
  TCalibrationData values{};
  std::copy_n(dialog.Values().begin(), std::min(dialog.Values().size(), values.size()), values.begin());
  bool changed = false;
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    // The copy holds the LTV channels when there is one; it shares the connection.
    TQMSessionItem& target = FCore->Copy(index) != nullptr ? *FCore->Copy(index) : s;
    // The use flag is stored before the gate, so enabling or disabling it needs no question or
    // login.
    if (enabled != target.UseDeviceCalibration()) target.SetUseDeviceCalibration(enabled);
    // A write is needed only when calibration is enabled, the device accepts writes, and the table
    // differs from the device's.
    changed = enabled && options.CalibrationWritable && values != s.LTV_DM().GetDeviceCalibration();
  });
  if (!changed) return;
  const TDeviceChangeTexts texts = {"Next measurement will be corrupted, if calibration is changed!\r\nContinue?",
                                    "Sorry!\r\nChanging calibration data via serial connection is not possible.",
                                    "Network connection needs login to change calibration data!"};
  if (!DeviceChangeAllowed(index, texts)) return;
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    TQMSessionItem& target = FCore->Copy(index) != nullptr ? *FCore->Copy(index) : s;
    // The table goes to the same target as the flag: the copy when there is one.
    target.UserChangedDeviceCalibration(values);
  });
}

void MainWindow::VirtualChannelsExecute(int index, bool ltv) {
  if (FCore->Session(index) == nullptr) return;
  TVirtualChannelsRequest request;
  request.Ltv = ltv;
  // Each possible virtual channel gets the default colour of its group's kind, for the dialog to
  // offer.
  const TQM_ChannelData defaults(ltv ? ckVirtualLTV : ckVirtual);
  for (int k = 1; k <= kMaxVirtualChannels; ++k) request.DefaultColors.push_back(defaults.ChannelColor(k));
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    const TDataManagement& store = ltv ? static_cast<TDataManagement&>(s.LTV_DM()) : s.ORC_DM();
    const TQM_ChannelData& group = ltv ? s.VirtualLTVChannelData() : s.VirtualChannelData();
    // A store that reports no channels offers kMaxDataChannels real channels to the definitions.
    request.RealChannelCount = store.ChannelCount() > 0 ? store.ChannelCount() : kMaxDataChannels;
    request.Description = ltv ? s.VirtualLTVDescription() : s.VirtualDescription();
    // Only the slots up to the store's last virtual channel are offered as existing definitions.
    for (int k = 1; k <= LastVirtualChannel(store); ++k) {
      request.Definitions.push_back({group.ChannelId(k), group.ChannelName(k), group.ChannelColor(k),
                                     store.VirtualFactors(k)});
    }
  });
  // The definitions from before the dialog are kept, so the log files are restarted only on a real
  // change.
  const std::vector<TVirtualDefinition> before = request.Definitions;
  VirtualChannels dialog(this, FServices.Seams.Prompts, std::move(request), FCore->Settings().FormatSettingsWin());
  if (dialog.exec() != QDialog::Accepted) return;
  const std::vector<TVirtualDefinition>& after = dialog.Definitions();
  FCore->WithSession(index, [&](TQMSessionItem& s) {
    TDataManagement& store = ltv ? static_cast<TDataManagement&>(s.LTV_DM()) : s.ORC_DM();
    const auto apply = [&](TQMSessionItem& item) {
      TQM_ChannelData& group = ltv ? item.VirtualLTVChannelData() : item.VirtualChannelData();
      for (int k = 1; k <= kMaxVirtualChannels; ++k) {
        const bool defined = k <= static_cast<int>(after.size());
        // Slots past the dialog's list get an empty definition: their id and name are reset, and
        // their colour is kept.
        const TVirtualDefinition definition = defined ? after[static_cast<size_t>(k - 1)] : TVirtualDefinition{};
        group.SetChannelId(k, definition.Id);
        group.SetChannelName(k, definition.Name);
        if (defined) group.SetChannelColor(k, definition.Color);
      }
      group.SetMaxChannels(static_cast<int>(after.size()));
      if (ltv) item.SetVirtualLTVDescription(dialog.Description());
      else item.SetVirtualDescription(dialog.Description());
    };
    apply(s);
    // The copy takes the same ids, names, colours and description as the session.
    if (TQMSessionItem* copy = FCore->Copy(index)) apply(*copy);
    // Channels past the last definition get no factors, which removes them.
    for (int k = 1; k <= kMaxVirtualChannels; ++k) {
      store.SetVirtualFactors(k, k <= static_cast<int>(after.size()) ? after[static_cast<size_t>(k - 1)].Factors
                                                                     : TChannelFactors{});
    }
  });
  LogDebug(FCore->LogId(), "TMainForm.VirtualChannels[" + IntToText(index) + "]: " + IntToText(static_cast<int64_t>(after.size())) +
                               " definition(s)");
  for (const TChildItem& child : FChildren) {
    if (child.View == nullptr) continue;
    for (int base = 1; base <= 2; ++base) {
      if (child.View->SessionIndex(base) == index) child.View->UpdateSession(base);
    }
  }
  // Views are updated after every accepted dialog. The session's log files restart only when
  // VirtualDefinitionsChanged finds a difference.
  if (VirtualDefinitionsChanged(before, after)) FCore->Sampler().UpdateSession(index, false, suVirtualChanged, "");
}

void MainWindow::AllanConfigurationExecute(int index) {
  int decay = 0;
  // WithSession returns false for an index without a counter session, which ends the command
  // before any dialog.
  if (!FCore->WithSession(index, [&decay](TQMSessionItem& s) { decay = s.ORC_DM().AllanDecay(); })) return;
  AllanConfiguration dialog(this, FServices.Seams.Beeper, decay);
  // A cancelled dialog or an unchanged decay writes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.Decay() == decay) return;
  FCore->WithSession(index, [&dialog](TQMSessionItem& s) { s.ORC_DM().SetAllanDecay(dialog.Decay()); });
}

void MainWindow::DigitalInputNamesExecute(int index) {
  DigitalInputNames dialog(this);
  // The dialog is loaded under session access and shown only when the index holds a counter
  // session. Store writes back under a second access after acceptance.
  if (!FCore->WithSession(index, [&dialog](TQMSessionItem& s) { dialog.Load(s); })) return;
  if (dialog.exec() != QDialog::Accepted) return;
  FCore->WithSession(index, [&dialog](TQMSessionItem& s) { dialog.Store(s); });
}

}  // namespace orb
