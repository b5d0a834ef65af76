// Renders the dialogs into PNGs for the user guide: each page of the
// connection dialog, the address selection, the information window's
// controls, the channel setting dialogs, the memory state window, the
// message window with its buttons and the notification windows. Called by
// scripts/screenshots.sh with the output folder.

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "settings/App_Settings.h"
#include "notify/NotificationList.h"
#include "platform/Clock.h"
#include "settings/ORB_Settings.h"
#include "notify/ClockAlarmDefs.h"
#include "logging/LogDefinitionRules.h"
#include "ui/dialogs/AboutBox.h"
#include "ui/dialogs/ChannelColorName.h"
#include "ui/dialogs/LogDefinitionDialog.h"
#include "ui/dialogs/ClockWarnings.h"
#include "ui/dialogs/SensorWarnings.h"
#include "ui/dialogs/ConfigDevice.h"
#include "ui/dialogs/ConfigEmailServer.h"
#include "ui/dialogs/DeviceDialogs.h"
#include "ui/dialogs/ConnectionSettings.h"
#include "ui/dialogs/EMailNotifications.h"
#include "ui/dialogs/PopupMessage.h"
#include "ui/dialogs/PopupNotifications.h"
#include "ui/dialogs/MemoryState.h"
#include "ui/dialogs/LocalServerSettings.h"
#include "ui/dialogs/NominalFrequencies.h"
#include "ui/dialogs/AllanConfiguration.h"
#include "ui/dialogs/DigitalInputsViewSelection.h"
#include "ui/dialogs/GraphChannelDialogs.h"
#include "ui/dialogs/HighResolutionChannels.h"
#include "ui/dialogs/VirtualChannels.h"
#include "ui/dialogs/SelectIPFromHost.h"
#include "ui/widgets/WaitWindow.h"
#include "platform/DateTime.h"
#include "sensors/SensorDataManagement.h"
#include "sensors/SensorSession.h"
#include "ui/views/GraphicView.h"
#include "ui/views/InfoChild.h"
#include "ui/views/MessageView.h"

namespace {

// Beeper that does nothing, handed to every dialog that takes one so that rendering makes no
// sound.
class TSilentBeeper final : public orb::IBeeper {
 public:
  void Beep() override {}
};

// Save first sizes the widget to its contents with adjustSize, then grabs it into a PNG; on
// failure it reports the file and returns false so the remaining images are still written.
bool Save(QWidget& widget, const QString& file) {
  widget.adjustSize();
  if (widget.grab().save(file, "PNG")) return true;
  std::cerr << "orb_gallery: cannot write " << file.toStdString() << "\n";
  return false;
}

}  // namespace

// main builds each dialog from fixed sample data and writes one image per dialog; it returns 2 on
// a wrong argument count, 1 if any image failed and 0 if all were written.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: orb_gallery OUTPUT_FOLDER\n";
    return 2;
  }
  // A slash is appended so that each image name can simply be concatenated to the folder.
  const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
  orb::TAppSettings settings;
  TSilentBeeper beeper;
  // The resolver never touches the network: any host name succeeds with the same single address.
  const orb::TResolveHost resolve = [](const std::string&, std::vector<std::string>& addresses, std::string&) {
    addresses = {"192.168.1.20"};
    return true;
  };
  // Fixed device lists, so the USB and serial pages show entries on any machine.
  orb::TDeviceEnumeration devices;
  devices.Usb = {"/dev/ttyACM0"};
  devices.Serial = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
  // One connection dialog is reused for every page; SetOpenParams switches it to the page of the
  // given connection type.
  orb::ConnectionSettings dialog(nullptr, settings, {nullptr, &beeper, nullptr}, resolve, nullptr, devices);
  struct TPage {
    const char* File;
    const char* OpenString;
    int ConnectionType;
  };
  // Each entry pairs an image name with the open string and connection type that select the page
  // shown.
  const TPage pages[] = {
      {"connection-usb.png", "/dev/ttyACM0", 0},
      {"connection-serial.png", "/dev/ttyUSB0:115200", 1},
      {"connection-network.png", "orc2-lab:9999", 2},
      {"connection-server.png", "TCP:192.168.1.5:4000", 3},
      {"connection-file.png", "/home/lab/recording.bin LOOP_FOR_EVER", 4},
      {"connection-can.png", "CAN:RACKF CHANNEL0 TYPE=0x20", 5},
      {"connection-demo.png", "DemoData", 8},
  };
  bool ok = true;
  for (const TPage& page : pages) {
    dialog.SetOpenParams(page.OpenString, page.ConnectionType, 0, "Lab", 0xFFFF00);
    // Save is evaluated first in the &&, so a failed image never skips the later ones and ok stays
    // false once any write fails.
    ok = Save(dialog, out + QString::fromLatin1(page.File)) && ok;
  }
  orb::SelectIPFromHost select(nullptr);
  select.SetHost("orc2-lab");
  select.SetIPs({"192.168.1.20", "10.0.0.20"});
  ok = Save(select, out + QStringLiteral("select-ip.png")) && ok;
  orb::LocalServerSettings localServer(nullptr, 0xFFFF00, "192.168.1.20", {true, 0, false});
  ok = Save(localServer, out + QStringLiteral("local-server.png")) && ok;
  orb::WaitWindow wait(nullptr);
  wait.Show("Connecting to TCP-Server 192.168.1.5:4000. Please wait...");
  // The wait window is grabbed through Window() as shown, without Save's adjustSize.
  ok = (wait.Window()->grab().save(out + QStringLiteral("wait-window.png"), "PNG")) && ok;
  wait.Hide();
  orb::InfoChild info({nullptr, &beeper, nullptr}, {}, false, 6, 13);
  info.SetPanelSet(orb::InfoPanelSet(orb::TInfoSessionKind::Counter, true, false, false));
  info.SetMode(1);
  info.SetRateIndex(9);
  info.SetScramblerIndex(1);
  info.UpdateLogDefinitions({{0, true}, {1, false}});
  info.SetLTVChannels(4);
  // The height of 10 is less than the controls need; Save's adjustSize recomputes the size before
  // the grab.
  info.resize(220, 10);
  ok = Save(info, out + QStringLiteral("info-window.png")) && ok;
  // A log file of a counter's phase and frequency and a sensor's values.
  orb::TLogDefinitionRequest logRequest;
  // The counter offer, source A with eight channels; the sensor offer below is source B with six.
  orb::TLogSourceOffer counter;
  counter.Letter = "A";
  counter.FriendlyName = "Maser";
  counter.HasORC = counter.HasLTV = counter.LTVInCopy = true;
  counter.ChannelCount = 8;
  orb::TLogSourceOffer sensor;
  sensor.Index = 1;
  sensor.Letter = "B";
  sensor.Sensor = true;
  sensor.ChannelCount = 6;
  logRequest.Sources = {counter, sensor};
  logRequest.LogFolder = "/home/lab/ORB/logs";
  const auto logged = orb::PhaseAndFrequencyDefinition({0}, "", {1});
  // Each enabled string has one character per channel, eight for the counter's definition and six
  // for the sensor's, matching the two offers' channel counts.
  logged->GetDefinition(0)->SetLogEnabledString(1, "11111111");
  logged->GetDefinition(1)->SetLogEnabledString(1, "111111");
  logged->SetFileName("/home/lab/ORB/logs/PhaseFreq_AB_1.txt");
  // The request holds a raw pointer; logged stays alive in main's scope for as long as the dialog.
  logRequest.Definition = logged.get();
  orb::LogDefinitionDialog logDialog(nullptr, {nullptr, &beeper, nullptr}, logRequest);
  logDialog.resize(760, 640);
  // Grabbed directly rather than through Save, so the size set by resize is kept and not replaced
  // by adjustSize.
  ok = logDialog.grab().save(out + QStringLiteral("log-definition.png"), "PNG") && ok;
  orb::TChannelNameRequest names;
  names.Letter = "A";
  names.SessionColor = 0xFFFF00;
  names.First.SetNames("Maser ");
  names.FirstRows = 8;
  // The second table shows the LTV channels, four rows of them.
  names.Second = orb::TQM_ChannelData(orb::ckLTV);
  names.SecondRows = 4;
  orb::ChannelColorName channelNames(nullptr, names);
  channelNames.SelectChannel(1, 3);
  ok = Save(channelNames, out + QStringLiteral("channel-names.png")) && ok;
  std::vector<orb::TNomFreqRow> nominal;
  for (int k = 1; k <= 8; ++k) {
    // Channel 6 gets 5e6 and a zero second value; the others 10e6 and a second value rising by
    // 0.0013 per channel, e.g. channel 3 gives 10e6 + 0.0039; only channel 7 has the last flag
    // set.
    nominal.push_back({k == 6 ? 5e6 : 10e6, k == 6 ? 0 : 10e6 + 0.0013 * k, "Maser " + std::to_string(k),
                       orb::TQM_ChannelData(orb::ckCounter).ChannelColor(k), k == 7});
  }
  orb::NominalFrequencies nominalDialog(nullptr, nullptr, "[A: Lab]", 0xFFFF00, nominal,
                                        orb::NumberFormat::WithDecimalSeparator('.'));
  ok = Save(nominalDialog, out + QStringLiteral("nominal-frequencies.png")) && ok;
  // The same dialog on an LTV calibration table, channel 1 the reference.
  std::vector<orb::TNomFreqRow> calibration;
  const orb::TQM_ChannelData ltvColors(orb::ckLTV);
  for (int k = 1; k <= 6; ++k) {
    // Channel 1 is zero in both columns as the reference; from k = 2 the first value is 12.5·k −
    // 30, e.g. −5 for k = 2 and 20 for k = 4, and the second is always 0.125 above it.
    calibration.push_back({k == 1 ? 0 : 12.5 * k - 30, k == 1 ? 0 : 12.5 * k - 29.875, "LTV " + std::to_string(k),
                           ltvColors.ChannelColor(k), false});
  }
  orb::TNomFreqOptions calibrationOptions;
  calibrationOptions.Calibration = true;
  calibrationOptions.CalibrationEnabled = true;
  calibrationOptions.CalibrationWritable = true;
  orb::NominalFrequencies calibrationDialog(nullptr, nullptr, "[A: Lab]", 0xFFFF00, calibration,
                                            orb::NumberFormat::WithDecimalSeparator('.'), calibrationOptions);
  // The height is forced to 330 and the dialog grabbed directly, as adjustSize would undo it.
  calibrationDialog.resize(calibrationDialog.width(), 330);
  ok = calibrationDialog.grab().save(out + QStringLiteral("ltv-calibration.png"), "PNG") && ok;
  orb::TOHRSettings ohr;
  ohr.OHRChannels[1] = {10e6, 9.99e6, 1, true};
  ohr.OHRChannels[3] = {5e6, 4.999e6, 1, false};
  // UpdateFactors runs after both channels are filled and before the dialog reads the settings.
  ohr.UpdateFactors();
  orb::HighResolutionChannels ohrDialog(nullptr, nullptr, "[A: Lab]", 0xFFFF00, 8, ohr,
                                        orb::NumberFormat::WithDecimalSeparator('.'), -1);
  ohrDialog.resize(ohrDialog.width(), 330);
  ok = ohrDialog.grab().save(out + QStringLiteral("high-resolution-channels.png"), "PNG") && ok;
  orb::TVirtualChannelsRequest virtuals;
  virtuals.RealChannelCount = 8;
  virtuals.Description = "Maser comparisons";
  const orb::TQM_ChannelData virtualColors(orb::ckVirtual);
  for (int k = 1; k <= 3; ++k) {
    // Each virtual channel has factor 1 at index 0 and −1 at index k, e.g. V2 pairs indexes 0 and
    // 2 and is described as "Maser 1-3".
    orb::TVirtualDefinition definition{"V" + std::to_string(k), "Maser 1-" + std::to_string(k + 1),
                                       virtualColors.ChannelColor(k), {}};
    definition.Factors[0] = 1;
    definition.Factors[static_cast<size_t>(k)] = -1;
    virtuals.Definitions.push_back(definition);
  }
  orb::VirtualChannels virtualDialog(nullptr, nullptr, virtuals, orb::NumberFormat::WithDecimalSeparator('.'));
  // Row 1 is selected before the grab, so its definition is shown as chosen.
  virtualDialog.Select(1);
  ok = virtualDialog.grab().save(out + QStringLiteral("virtual-channels.png"), "PNG") && ok;
  orb::AllanConfiguration allanConfiguration(nullptr, &beeper, 98);
  ok = Save(allanConfiguration, out + QStringLiteral("allan-configuration.png")) && ok;
  orb::DigitalInputsViewSelection digitalInputs(nullptr, {{0, "A: Lab", 0xFFFF00}, {1, "B: Roof", 0xFF00FF}});
  ok = Save(digitalInputs, out + QStringLiteral("digital-inputs-new-view.png")) && ok;
  orb::SensorCenter sensorCenter(nullptr, 0x0000FF, "[C: Rack] Graph: Sensor", orb::NumberFormat::WithDecimalSeparator('.'));
  sensorCenter.SetCenterValue(21.5);
  sensorCenter.SetOffset(-1);
  ok = Save(sensorCenter, out + QStringLiteral("sensor-center.png")) && ok;
  {
    // A demo sensor's graphic view while active: the signal chooser in its
    // bottom panel, humidity chosen.
    orb::TFakeClock sensorClock;
    orb::TSensorSessionServices services;
    services.Clock = &sensorClock;
    // The receive event runs on the same fake clock as the session, so no real time passes.
    services.ReceiveEvent = std::make_shared<orb::TEvent>(sensorClock);
    orb::TSensorSessionItem sensor(services, -1, nullptr, nullptr, 0);
    sensor.SetOpenParams("DemoSensor", orb::ctUnknown, "Demo Sensor", 0x0000FF);
    std::string error;
    // If the demo sensor cannot open, the error is printed and the run counts as failed, but
    // CloseDevice is still called after the branch.
    if (sensor.OpenDevice(error)) {
      orb::GraphicView graphic(nullptr, orb::NumberFormat(), orb::GraphicView::TScreens{800, 600},
                               orb::TUiSeams{nullptr, &beeper, nullptr});
      graphic.SetSensorSession(&sensor);
      // The view is shown and made active before sizing; processEvents then handles the pending
      // show and resize so the bottom panel exists when the signal is chosen.
      graphic.show();
      graphic.SetActive(true);
      graphic.resize(760, 380);
      QApplication::processEvents();
      graphic.SetSignalIndex(1, 2);
      for (int n = 0; n < 300; ++n) {
        // Six values per sample: the third to sixth follow a sine of period 2π·25, about 157
        // samples, and the second is a sawtooth in steps of 0.5 from 0 to 19.5, e.g. n = 45 gives
        // 45 % 40 · 0.5 = 2.5.
        const double wave = std::sin(n / 25.0);
        const std::vector<double> values{8.5,         n % 40 * 0.5,      21.6 + 0.3 * wave,
                                         50.0 + 0.15 * wave, 22.2 - 0.2 * wave, 49.95 - 0.1 * wave};
        sensor.SensorDM().AddValues(values, 0);
        // UpdateDisplay after every sample draws the plot the way the running program would, value
        // by value.
        graphic.UpdateDisplay();
      }
      ok = graphic.grab().save(out + QStringLiteral("sensor-graphic-chooser.png"), "PNG") && ok;
    } else {
      std::cerr << "sensor graphic: " << error << "\n";
      ok = false;
    }
    sensor.CloseDevice(true);
  }
  orb::AboutBox about(nullptr, "0.1.0", "/home/lab/ORB/");
  ok = Save(about, out + QStringLiteral("about.png")) && ok;
  // The memory window reads its figures through ReadMemoryStats and formats them with a comma
  // separator.
  orb::MemoryState memory(nullptr, orb::ReadMemoryStats, orb::NumberFormat::WithDecimalSeparator(','));
  ok = Save(memory, out + QStringLiteral("memory-state.png")) && ok;
  // The message window as it is while active: its buttons below the list.
  orb::MessageView messages({nullptr, &beeper, nullptr});
  struct TMessage {
    int Session;
    int32_t Color;
    orb::TMsgType Type;
    int Seconds;
    int Count;
    const char* Text;
  };
  const TMessage shown[] = {
      {0, 0xFFFF00, orb::mtInfo, 0, 1, "Connected to: /dev/ttyACM0"},
      {1, 0xFF00FF, orb::mtInfo, 0, 1, "Connected to: lab-orc:9999"},
      {0, 0xFFFF00, orb::mtWarning, 14, 1, "Reference clock: PLL unlocked"},
      {1, 0xFF00FF, orb::mtError, 75, 5, "Data transfer interrupted"},
  };
  std::vector<std::shared_ptr<const orb::TMessageItem>> items;
  // start is zero-initialised, so it stays zero if the encoding is refused.
  orb::TDateTime start{};
  orb::TryEncodeDateTime({2024, 12, 16, 9, 30, 5, 0}, start);
  for (const TMessage& message : shown) {
    auto item = std::make_shared<orb::TMessageItem>();
    item->sIndex = message.Session;
    item->sColor = message.Color;
    item->MsgType = message.Type;
    // Seconds become a fraction of a day: the 75-second entry adds 75 / 86400 ≈ 0.000868 to
    // start.Days.
    item->Time = {start.Days + message.Seconds / 86400.0};
    item->Count = message.Count;
    item->Text = message.Text;
    items.push_back(std::move(item));
  }
  messages.ShowMessages(items);
  // Set active after the messages are in place, which shows the buttons below the list.
  messages.SetActive(true);
  messages.resize(640, 200);
  ok = messages.grab().save(out + QStringLiteral("message-window.png"), "PNG") && ok;

  // The notification windows, on two sessions with a few messages.
  const std::vector<orb::TNotifySession> sessions = {{true, "A", "Lab", 0xFFFF00}, {true, "B", "Roof", 0xFF00FF}};
  orb::TFakeClock clock;
  orb::TNotificationList list(clock, "lab-pc");
  // The sessions are given to the list before any message arrives.
  list.UpdateSessionList(sessions);
  // Each call builds one message for a session index with type, code and text and passes it to
  // NotifyMessage.
  const auto message = [&](int source, orb::TMsgType type, int code, const std::string& text) {
    orb::TMessageItem item;
    item.sIndex = source;
    item.MsgType = type;
    item.Code = code;
    item.Text = text;
    list.NotifyMessage(item);
  };
  message(0, orb::mtError, 32761, "7FF9: ; 10MHz Reference Invalid, check the reference clock input");
  message(1, orb::mtWarning, 41, "Frequency warning on channel 3, 4 -> Reference clock warning");
  message(1, orb::mtWarning, 45, "ORC time resetted");
  message(0, orb::mtInfo, 23, "Interrupted connection is running again");
  // Item 0 is disabled before either notification window is built from the list.
  list.GetItem(0)->enabled = false;
  orb::PopupMessage popup(nullptr);
  popup.ShowEntry(list.GetItem(1), "B");
  popup.hide();
  // Sized by its text already: grabbed as it is.
  ok = popup.grab().save(out + QStringLiteral("popup-message.png"), "PNG") && ok;
  // The notification window is built from the same list and sessions.
  orb::PopupNotifications popups(nullptr, list, sessions);
  ok = Save(popups, out + QStringLiteral("popup-notifications.png")) && ok;
  auto rule = std::make_shared<orb::TNotification>();
  rule->Notify = orb::ntOnce;
  rule->SourceIndex = 1;
  rule->Codes = {41, 43};
  rule->EmailAddress = "lab@example.org";
  rule->Subject = std::string(orb::kDefaultNotificationSubject);
  rule->Lines = {"Roof antenna, rack 4"};
  // SetDisplayText runs after all fields are set, before the rule is added to the list.
  rule->SetDisplayText();
  list.Add(rule);
  orb::EMailNotifications notifications(nullptr, {nullptr, &beeper, nullptr}, sessions);
  notifications.SetNotifications(list);
  // The hardware class page is selected and its row 1 clicked before the grab.
  notifications.Class().setCurrentIndex(orb::ncHW);
  notifications.ClickRow(orb::ncHW, 1);
  ok = Save(notifications, out + QStringLiteral("email-notifications.png")) && ok;
  orb::TORBSettings mailSettings("");
  orb::TEMailServerLogin("orb@example.org", true, "orb@example.org", "secret", "smtp.example.org", 587)
      .SaveSettings(mailSettings, orb::kConfigLoginPrefix);
  mailSettings.SetMailIsDefault(false);
  orb::ConfigEmailServer server(nullptr, mailSettings, {nullptr, &beeper, nullptr});
  server.TestAddress().setText(QStringLiteral("lab@example.org"));
  ok = Save(server, out + QStringLiteral("config-email-server.png")) && ok;
  orb::TClockAlarmDefs alarms(clock);
  // Channels 1 to 3 have RefAlarm set; channel 4 instead has Alarm set and a Frequence of
  // 5,000,000.
  for (int k = 1; k <= 4; ++k) alarms.GetDefinition(k)->RefAlarm = k <= 3;
  alarms.GetDefinition(4)->Alarm = true;
  alarms.GetDefinition(4)->Frequence = 5'000'000;
  const std::vector<orb::TClockWarningChannel> channels = {
      {1, "GPS", 0x0000FF}, {2, "Maser", 0x00C000}, {3, "Rubidium", 0xFF0000}, {4, "OCXO", 0x00C0C0}};
  orb::ClockWarnings warnings(nullptr, {nullptr, &beeper, nullptr}, "A", 0xFFFF00, channels, alarms,
                              orb::NumberFormat::WithDecimalSeparator(','));
  ok = Save(warnings, out + QStringLiteral("clock-warnings.png")) && ok;
  const std::string celsius = "\xC2\xB0" "C";
  const std::vector<orb::TSensorWarningChannel> sensorChannels = {
      {1, "Voltage", "V", 0x0000FF, {10, 14, true}},       {2, "Voltage", "V", 0x00C000, {0, 20, false}},
      {3, "Temperature", celsius, 0xFF0000, {18, 24.5, true}}, {4, "Humidity", "%", 0x00C0C0, {30, 60, true}}};
  orb::SensorWarnings sensorWarnings(nullptr, {nullptr, &beeper, nullptr}, "B", 0x0000FF, sensorChannels,
                                     {3, 10, true}, orb::NumberFormat::WithDecimalSeparator(','));
  ok = Save(sensorWarnings, out + QStringLiteral("sensor-warnings.png")) && ok;

  // "Config Device" of each family, as read from the counter.
  orb::TQM_FlashVariables coldFire;
  coldFire.Clear(true);
  coldFire.updated = true;
  coldFire.NickName = "Lab-North";
  coldFire.SerialNumber = 0x00012345;
  coldFire.IPAddress = "192.168.1.50";
  coldFire.Subnetmask = "255.255.255.0";
  coldFire.Gateway = "192.168.1.1";
  coldFire.HardFeature = 0x0005;
  coldFire.CANRxID = 0x100;
  coldFire.CANTxID = 0x80000101;
  coldFire.Password = 0;
  orb::ConfigDeviceDialog configColdFire({nullptr, &beeper}, false);
  // Preview fills the dialog from this connection description and the flash variables without
  // talking to a device.
  configColdFire.Preview({"/dev/ttyACM0", 0, orb::ctUSB, false, "VERSION ORC 50", 50}, "A", 0xFFFF00, coldFire);
  ok = Save(configColdFire, out + QStringLiteral("config-device-coldfire.png")) && ok;

  orb::TQM_FlashVariables esp;
  esp.Clear(false);
  esp.updated = true;
  esp.SerialNumber = 0x00020001;
  esp.NickName = "orc2-roof";
  // The ESP family keeps its addresses as integers in numbered slots; AddressFromText turns each
  // dotted text into that integer.
  orb::StoreESPInteger(esp, 2, orb::AddressFromText("10.0.0.7"));
  orb::StoreESPInteger(esp, 3, orb::AddressFromText("255.255.0.0"));
  orb::StoreESPInteger(esp, 4, orb::AddressFromText("10.0.0.1"));
  orb::StoreESPInteger(esp, 5, (0x23u << 24) | 0x69u);  // static, serial, CAN; "Frequency", "  10 ms"
  orb::StoreESPInteger(esp, 6, 0x201);
  orb::StoreESPInteger(esp, 7, 0x200);
  esp.ReservedInt9 = 0;  // shown as 115200, marked
  // PackPPI packs the three fields into the single PPI value.
  esp.PPI = orb::PackPPI({true, 9, 250});
  orb::ConfigDeviceDialog configEsp({nullptr, &beeper}, false);
  configEsp.Preview({"ORC2:/10.0.0.7:9999", 0, orb::ctNetwork, true, "VERSION ORC2 1.17", 117}, "B", 0xFF00FF, esp);
  ok = Save(configEsp, out + QStringLiteral("config-device-esp.png")) && ok;

  orb::LoginDialog login(nullptr, &beeper);
  ok = Save(login, out + QStringLiteral("remote-login.png")) && ok;
  // Nonzero if any image failed to be written.
  return ok ? 0 : 1;
}
