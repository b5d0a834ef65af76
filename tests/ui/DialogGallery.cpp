// Renders the dialogs into PNGs for the user guide: each page of the
// connection dialog, the address selection, the information window's
// controls, the memory state window and the message window with its
// buttons. Called by
// scripts/screenshots.sh with the output folder.

#include <QApplication>
#include <QFont>
#include <QRadioButton>
#include <iostream>
#include <memory>

#include "settings/App_Settings.h"
#include "ui/dialogs/ConnectionSettings.h"
#include "ui/dialogs/MemoryState.h"
#include "ui/dialogs/SelectIPFromHost.h"
#include "platform/DateTime.h"
#include "ui/views/InfoChild.h"
#include "ui/views/MessageView.h"

namespace {

class TSilentBeeper final : public orb::IBeeper {
 public:
  void Beep() override {}
};

bool Save(QWidget& widget, const QString& file) {
  widget.adjustSize();
  if (widget.grab().save(file, "PNG")) return true;
  std::cerr << "orb_gallery: cannot write " << file.toStdString() << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: orb_gallery OUTPUT_FOLDER\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
  orb::TAppSettings settings;
  TSilentBeeper beeper;
  const orb::TResolveHost resolve = [](const std::string&, std::vector<std::string>& addresses, std::string&) {
    addresses = {"192.168.1.20"};
    return true;
  };
  orb::TDeviceEnumeration devices;
  devices.Usb = {"/dev/ttyACM0"};
  devices.Serial = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
  orb::ConnectionSettings dialog(nullptr, settings, {nullptr, &beeper, nullptr}, resolve, nullptr, devices);
  struct TPage {
    const char* File;
    const char* OpenString;
    int ConnectionType;
  };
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
    ok = Save(dialog, out + QString::fromLatin1(page.File)) && ok;
  }
  orb::SelectIPFromHost select(nullptr);
  select.SetHost("orc2-lab");
  select.SetIPs({"192.168.1.20", "10.0.0.20"});
  ok = Save(select, out + QStringLiteral("select-ip.png")) && ok;
  orb::InfoChild info({nullptr, &beeper, nullptr}, {}, false, 6, 13);
  info.SetMode(1);
  info.SetRateIndex(9);
  info.resize(220, 10);
  ok = Save(info, out + QStringLiteral("info-window.png")) && ok;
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
  orb::TDateTime start{};
  orb::TryEncodeDateTime({2024, 12, 16, 9, 30, 5, 0}, start);
  for (const TMessage& message : shown) {
    auto item = std::make_shared<orb::TMessageItem>();
    item->sIndex = message.Session;
    item->sColor = message.Color;
    item->MsgType = message.Type;
    item->Time = {start.Days + message.Seconds / 86400.0};
    item->Count = message.Count;
    item->Text = message.Text;
    items.push_back(std::move(item));
  }
  messages.ShowMessages(items);
  messages.SetActive(true);
  messages.resize(640, 200);
  ok = messages.grab().save(out + QStringLiteral("message-window.png"), "PNG") && ok;
  return ok ? 0 : 1;
}
