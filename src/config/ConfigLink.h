#pragma once
// The narrow way the configuration thread reaches a counter: the session's
// connection in the source list, by its number. TSourceConfigLink is the
// real one; tests script their own.

#include <cstddef>
#include <string>

namespace orb {

class TQMSessionItem;
class TSourceList;

class IConfigLink {
 public:
  virtual ~IConfigLink() = default;
  // Opens the connection again, in context-tool mode when asked and the
  // transport has one; false with the reason in `error`.
  virtual bool Open(bool contextTool, std::string& error) = 0;
  // Whether the connection opened last runs in context-tool mode.
  virtual bool ContextToolActive() const = 0;
  virtual void Close() = 0;
  // One command of 1..127 bytes; false with the reason in `error`.
  virtual bool SendCommand(const std::string& command, std::string& error) = 0;
  // A service answer of `count` bytes: its length when one arrived (`data`
  // holds it), 0 while nothing has, negative on failure (`data` holds the
  // reason).
  virtual int ReadServiceData(size_t count, std::string& data) = 0;
  // A service string: 1 with `text` (empty while nothing has arrived), any
  // other status on failure.
  virtual int ReadServiceString(std::string& text) = 0;
  // Commands queued but not yet written.
  virtual int PendingCommands() = 0;
  virtual void SetFirmwareVersion(int firmware) = 0;
  // The counter dropped the data transfer (a serial counter that resets).
  virtual bool TransferInterrupted() = 0;
  // The source's own network address and port ("10.0.0.2:9999"), to find
  // this program among the connected users.
  virtual std::string TcpAddressText() = 0;
};

// Takes the source's reports on the report thread while the link holds a
// connection it opened itself: the session of that connection, closed for
// the write, lends it (TQMSessionItem::LendConnection), so that queued
// commands go out and the receive buffer does not fill.
class IConfigReportRoute {
 public:
  virtual ~IConfigReportRoute() = default;
  virtual void LendConnection(bool lent) = 0;
  // Read-and-clear: a transfer interruption was among the reports.
  virtual bool TransferInterrupted() = 0;
};

// The route through a counter session.
class TSessionReportRoute final : public IConfigReportRoute {
 public:
  explicit TSessionReportRoute(TQMSessionItem& session) : FSession(session) {}
  void LendConnection(bool lent) override;
  bool TransferInterrupted() override;

 private:
  TQMSessionItem& FSession;
};

// The session's source in the source list. Service answers are gathered
// from the device's tools buffer (where a context-tool connection's reads
// drive its transport). While the link holds a connection it opened itself
// (the session is closed for a write), the route takes the source's
// reports; without a route (no session, as in orb-cli) the link is the
// source's only reader and takes them itself, dropping them.
class TSourceConfigLink final : public IConfigLink {
 public:
  TSourceConfigLink(TSourceList& sources, int multiId, std::string openString,
                    IConfigReportRoute* route = nullptr);
  ~TSourceConfigLink() override;
  TSourceConfigLink(const TSourceConfigLink&) = delete;
  TSourceConfigLink& operator=(const TSourceConfigLink&) = delete;
  bool Open(bool contextTool, std::string& error) override;
  bool ContextToolActive() const override { return FContextTool; }
  void Close() override;
  bool SendCommand(const std::string& command, std::string& error) override;
  int ReadServiceData(size_t count, std::string& data) override;
  int ReadServiceString(std::string& text) override;
  int PendingCommands() override;
  void SetFirmwareVersion(int firmware) override;
  bool TransferInterrupted() override;
  std::string TcpAddressText() override;

 private:
  // Appends what the tools buffer holds; false (reason in `error`) when the
  // source cannot be read.
  bool Gather(std::string& error);
  // Takes the reports of a connection nobody else reads.
  void Pump();
  void Lend(bool lent);

  TSourceList& FSources;
  const int FMultiId;
  const std::string FOpenString;
  IConfigReportRoute* const FRoute;
  std::string FPending;  // answers gathered but not handed out yet
  bool FOwnsConnection = false;
  bool FLent = false;
  bool FContextTool = false;
};

}  // namespace orb
