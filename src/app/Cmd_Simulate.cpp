// orb-cli simulate: a counter without hardware until Ctrl-C or --seconds.
// With --listen ADDR[:PORT] a network counter: it answers the management
// requests, connects back to the data link a registration names and streams
// simulated reports (CDC blocks, or ESP blocks with --esp). With --pty a
// serial or USB counter behind a pseudo-terminal: it prints the port's path
// (and keeps a symlink at --link) and speaks the --protocol there.

#include <signal.h>

#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "app/Commands.h"
#include "devices/network/NetworkCounterSimulator.h"
#include "devices/serial/PtyCounterSimulator.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"

namespace orb::cli {
namespace {

// Registers the simulate subcommand and runs one of two simulators until a stop signal or a time
// limit. AddSimulateCommand fills a shared TSimulateOptions that its callback hands to Simulate,
// which either takes the pseudo-terminal path or parses --listen into network options. Both paths
// block SIGINT and SIGTERM before building the simulator, then start it, wait in WaitForStop, stop
// it and print a last line. The result lands in the context's exit code: 0 after a stop, 2 for bad
// arguments, 3 when the simulator cannot start.
constexpr int kExitBadArguments = 2;
// Also returned when the pseudo-terminal cannot be created, not only when listening fails.
constexpr int kExitListenFailed = 3;
constexpr int64_t kMsPerSecond = 1000;

struct TSimulateOptions {
  std::string Listen;
  bool Pty = false;
  std::string Protocol = "serial";
  std::string Link;
  bool Esp = false;
  // Seconds, possibly fractional; Simulate turns them into milliseconds, so 1.5 becomes 1500 and 0
  // stays 0.
  double DropAfter = 0;
  double SilentAfter = 0;
  // Zero or negative means no time limit: WaitForStop then waits for a signal only.
  int Seconds = 0;
  int Channels = 4;
};

bool ParseListen(const std::string& text, TNetworkCounterOptions& options) {
  const size_t colon = text.find(':');
  const std::optional<uint32_t> address = ResolveIPv4(text.substr(0, colon));
  if (!address) return false;
  options.Address = *address;
  if (colon == std::string::npos) return true;
  int32_t port = 0;
  if (!TryTextToInt32(text.substr(colon + 1), port) || port < 0 || port > 65535) return false;
  options.Port = static_cast<uint16_t>(port);
  return true;
}

// Waits for SIGINT or SIGTERM (blocked before any thread started, so only
// this wait takes them) or for the time to be up.
void WaitForStop(const sigset_t& signals, int seconds) {
  // No time limit: block until one of the two signals arrives; which one does not matter.
  if (seconds <= 0) {
    int signal = 0;
    sigwait(&signals, &signal);
    return;
  }
  // Returns on a signal or when the limit passes; the result is ignored because either way means
  // stop.
  const timespec limit{seconds, 0};
  sigtimedwait(&signals, nullptr, &limit);
}

// Must run before the simulator starts its threads, so they inherit the blocked mask and the
// signals stay pending for sigwait instead of ending the process.
void BlockStopSignals(sigset_t& signals) {
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int SimulatePty(const TSimulateOptions& options) {
  TPtyCounterOptions counter;
  // Anything other than esp or cdc becomes serial; the IsMember check already limits the text to
  // those three.
  counter.Protocol = options.Protocol == "esp"   ? TPtyProtocol::kEsp
                     : options.Protocol == "cdc" ? TPtyProtocol::kCdc
                                                 : TPtyProtocol::kSerial;
  counter.Link = options.Link;
  counter.Channels = options.Channels;
  sigset_t signals;
  BlockStopSignals(signals);
  TPtyCounterSimulator simulator(counter);
  simulator.SetLog([](const std::string& line) { std::cout << "simulate: " << line << std::endl; });
  // Start gives an errno value, 0 on success.
  if (const int error = simulator.Start(); error != 0) {
    std::cerr << "orb-cli simulate: cannot create a pseudo-terminal: " << std::strerror(error) << "\n";
    return kExitListenFailed;
  }
  WaitForStop(signals, options.Seconds);
  simulator.Stop();
  std::cout << "simulate: stopped" << std::endl;
  return 0;
}

int Simulate(const TSimulateOptions& options) {
  // --pty wins, and the excludes rule makes giving both a parse error.
  if (options.Pty) return SimulatePty(options);
  if (options.Listen.empty()) {
    std::cerr << "orb-cli simulate: give --listen ADDR[:PORT] or --pty\n";
    return kExitBadArguments;
  }
  TNetworkCounterOptions counter;
  if (!ParseListen(options.Listen, counter)) {
    std::cerr << "orb-cli simulate: --listen wants ADDR[:PORT], got " << options.Listen << "\n";
    return kExitBadArguments;
  }
  counter.Esp = options.Esp;
  counter.Channels = options.Channels;
  // Fractional milliseconds are truncated: 0.0015 seconds gives 1 ms.
  counter.DropAfterMs = static_cast<int64_t>(options.DropAfter * kMsPerSecond);
  counter.SilentAfterMs = static_cast<int64_t>(options.SilentAfter * kMsPerSecond);
  sigset_t signals;
  BlockStopSignals(signals);
  TNetworkCounterSimulator simulator(counter);
  simulator.SetLog([](const std::string& line) { std::cout << "simulate: " << line << std::endl; });
  if (const TSocketResult started = simulator.Start(); !started.Ok()) {
    std::cerr << "orb-cli simulate: cannot listen on " << options.Listen << ": " << started.text << "\n";
    return kExitListenFailed;
  }
  WaitForStop(signals, options.Seconds);
  simulator.Stop();
  std::cout << "simulate: stopped" << std::endl;
  return 0;
}

}  // namespace

void AddSimulateCommand(CLI::App& app, TCliContext& context) {
  // Held by a shared pointer so the parsed values outlive this function: CLI11 writes into it and
  // the callback keeps its own copy of the pointer; context is captured by reference and must
  // outlive the app.
  auto options = std::make_shared<TSimulateOptions>();
  auto* simulate = app.add_subcommand("simulate", "Act as a network, serial or USB counter (no hardware needed)");
  auto* listen = simulate->add_option("--listen", options->Listen, "ADDR[:PORT] to answer on (port 1024 by default)");
  auto* pty = simulate->add_flag("--pty", options->Pty, "Be a serial or USB counter behind a pseudo-terminal");
  listen->excludes(pty);
  simulate->add_option("--protocol", options->Protocol, "With --pty: serial, cdc or esp (default serial)")
      ->check(CLI::IsMember({"serial", "cdc", "esp"}))
      ->needs(pty);
  simulate->add_option("--link", options->Link, "With --pty: keep a symlink to the port at PATH")->needs(pty);
  simulate->add_flag("--esp", options->Esp, "Stream ESP blocks instead of ColdFire CDC blocks");
  simulate->add_option("--drop-after", options->DropAfter, "Close the data link S seconds after each connect");
  simulate->add_option("--silent-after", options->SilentAfter, "Stop sending S seconds after each connect, link kept");
  simulate->add_option("--channels", options->Channels, "Channels of the counter (1..24, default 4)")
      ->check(CLI::Range(1, 24));
  simulate->add_option("--seconds", options->Seconds, "Stop after N seconds (default: on Ctrl-C)");
  // Runs only when simulate is chosen, after parsing; Simulate's result becomes the program's exit
  // code.
  simulate->callback([options, &context] { context.ExitCode = Simulate(*options); });
}

}  // namespace orb::cli
