#pragma once
// Windows on simulated counters and a fake clock, headless: the program's
// folder is a temporary one, dialogs, prompts and beeps are scripted, and the
// display timer is driven by Step.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "sensors/SensorSession.h"
#include "sensors/SensorSessions.h"
#include "server/DataServerFactory.h"
#include "session/ORB_ReportThread.h"
#include "sources/SimulatorCatcher.h"
#include "support/TempFolder.h"
#include "ui/MainWindow.h"

namespace orb::test {

// One QApplication for the whole test program, with a font whose metrics
// do not depend on the machine.
inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    return created;
  }();
  return *app;
}

class TScriptedPrompts final : public IPrompts {
 public:
  bool Ask(const std::string& text) override {
    Asked.push_back(text);
    return Answer;
  }
  void Inform(const std::string& text) override { Informed.push_back(text); }
  bool Answer = true;
  std::vector<std::string> Asked;
  std::vector<std::string> Informed;
};

class TCountingBeeper final : public IBeeper {
 public:
  void Beep() override { ++Beeps; }
  int Beeps = 0;
};

// Counts what the window asks of the keep-awake service.
class TFakePowerInhibitor final : public IPowerInhibitor {
 public:
  std::string Inhibit(const std::string& why) override {
    ++Taken;
    Why = why;
    FHeld = true;
    return "inhibit fd=99";
  }
  void Release() override {
    if (FHeld) ++Released;
    FHeld = false;
  }
  bool Held() const override { return FHeld; }
  int Taken = 0;
  int Released = 0;
  std::string Why;

 private:
  bool FHeld = false;
};

// Synthetic arrivals and removals of devices.
class TFakeDeviceNotifier final : public IDeviceNotifier {
 public:
  void SetOnEvent(TOnEvent onEvent) override { FOnEvent = std::move(onEvent); }
  void Emit(const TDeviceEvent& event) const {
    if (FOnEvent) FOnEvent(event);
  }
  bool Listening() const { return static_cast<bool>(FOnEvent); }

 private:
  TOnEvent FOnEvent;
};

// Takes every document it is given unless told to fail.
class TScriptedOpener final : public IDesktopOpener {
 public:
  bool Open(const std::string& path) override {
    Opened.push_back(path);
    return Works;
  }
  bool Works = true;
  std::vector<std::string> Opened;
};

// Answers "New Source" from a script (cancelling when it is empty) and the
// text view selection with `TextChoice`.
class TScriptedDialogs final : public IDialogFactory {
 public:
  std::optional<TNewSource> NewSource(int index, TAppSettings& /*settings*/) override {
    Asked.push_back(index);
    if (Script.empty()) return std::nullopt;
    TNewSource source = Script.front();
    Script.pop_front();
    return source;
  }
  std::optional<TNewSource> ChangeSource(const TSessionItem& session, TAppSettings& /*settings*/) override {
    Changed.push_back(session.Index());
    return ChangeTo;
  }
  std::optional<TTextViewChoice> SelectTextView(const TTextViewRequest& request) override {
    TextRequests.push_back(request);
    return TextChoice;
  }
  std::optional<TGraphicViewChoice> SelectGraphicView(const TGraphicViewRequest& request) override {
    GraphicRequests.push_back(request);
    return GraphicChoice;
  }
  std::unique_ptr<TLogDefinition> EditLogDefinition(const TLogDefinitionRequest& request) override {
    LogRequests.push_back(request);
    return LogChoice ? LogChoice->Clone() : nullptr;
  }
  std::optional<std::string> ChooseSaveFile(const std::string& /*defaultName*/, const std::string& /*filter*/) override {
    return SaveFile;
  }
  static TNewSource Demo(int32_t color = 0xFFFF00) { return {"DemoData", 8, "", color}; }
  std::deque<TNewSource> Script;
  std::vector<int> Asked;
  std::vector<int> Changed;  // the sessions "&Change Source..." was asked for
  std::optional<TNewSource> ChangeTo;
  std::optional<TTextViewChoice> TextChoice;
  std::vector<TLogDefinitionRequest> LogRequests;
  std::unique_ptr<TLogDefinition> LogChoice;  // null: cancelled
  std::optional<std::string> SaveFile;
  std::vector<TTextViewRequest> TextRequests;
  std::optional<TGraphicViewChoice> GraphicChoice;
  std::vector<TGraphicViewRequest> GraphicRequests;
};

class TWindowHarness : public ::testing::Test {
 protected:
  TWindowHarness() { TestApp(); }

  // A window in the test folder; an earlier one must be gone (each window
  // gets a device factory of its own).
  std::unique_ptr<MainWindow> NewWindow() {
    factory = std::make_unique<TSimulatorCatcher>();
    TMainWindowServices services;
    services.Core.Home = folder.Path();
    services.Core.Clock = &clock;
    services.Core.Factory = factory.get();
    services.Core.Sensors = &sensors;
    services.Core.DataServers = &dataServers;
    services.Core.Professional = professional;
    services.Core.ReceiveEvent = std::make_shared<TEvent>(clock);
    services.Seams = {&prompts, &beeper, &dialogs, &opener};
    services.Power = &power;
    services.Devices = &deviceEvents;
    auto window = std::make_unique<MainWindow>(services);
    window->resize(1000, 700);
    return window;
  }

  // A sensor session outside any window, on the harness clock.
  std::unique_ptr<TSensorSessionItem> NewSensorSession() {
    TSensorSessionServices services;
    services.Clock = &clock;
    services.ReceiveEvent = std::make_shared<TEvent>(clock);
    return std::make_unique<TSensorSessionItem>(services, -1, nullptr, nullptr, 0);
  }

  // Lets `ms` of simulated time pass, gives the report thread two passes
  // over what the simulators made of it, then runs the display timer once.
  void Step(MainWindow& window, int ms) {
    const TORB_ReportThread* thread = window.Core().ReportThread();
    const uint64_t seen = thread != nullptr ? thread->PassCount() : 0;
    clock.Advance(ms);
    factory->WaitGenerated();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (thread != nullptr && thread->PassCount() < seen + 2 && std::chrono::steady_clock::now() < end) {
      std::this_thread::yield();
    }
    window.Tick();
  }

  std::string Ini() const {
    std::string text;
    std::string error;
    ReadWholeFile(folder.Path() / "ORB_App.ini", text, error);
    return text;
  }

  TTempFolder folder;
  bool professional = false;  // the professional mode's menus and views
  TFakeClock clock;
  std::unique_ptr<TSimulatorCatcher> factory;
  TSensorSessionFactory sensors;
  TDataServerFactory dataServers{TDataServerSettings{}};
  TScriptedPrompts prompts;
  TCountingBeeper beeper;
  TScriptedDialogs dialogs;
  TFakePowerInhibitor power;
  TFakeDeviceNotifier deviceEvents;
  TScriptedOpener opener;
};

}  // namespace orb::test
