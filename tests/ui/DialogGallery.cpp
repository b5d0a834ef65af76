// Renders the dialogs into PNGs for the user guide: each page of the
// connection dialog, the address selection, the information window's
// controls and the memory state window. Called by
// scripts/screenshots.sh with the output folder.

#include <QApplication>
#include <QFont>
#include <QRadioButton>
#include <iostream>

#include "settings/App_Settings.h"
#include "ui/dialogs/ConnectionSettings.h"
#include "ui/dialogs/MemoryState.h"
#include "ui/dialogs/SelectIPFromHost.h"
#include "ui/views/InfoChild.h"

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
  return ok ? 0 : 1;
}
