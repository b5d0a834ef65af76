#pragma once
// The data server a source can run, as the source sees it. The server
// itself sits in a higher layer; the program hands a factory down, so a
// source without one simply has no server.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orb {

class ISourceDataServer {
 public:
  virtual ~ISourceDataServer() = default;
  // Port 0: the system chooses; Port() tells which.
  virtual bool StartServer(uint16_t port) = 0;
  virtual bool StopServer() = 0;
  virtual bool Running() const = 0;
  virtual uint16_t Port() const = 0;
  virtual std::string ErrorMessage() const = 0;
  // One report line of the source; only queued, never waits for a client.
  virtual void TakeDllData(std::string_view line) = 0;
  // One log line of log type 0..7 from the data stores.
  virtual void TakeLogData(std::string_view line, int logType) = 0;
  // One binary report for the archive (its length byte first).
  virtual void ArchiveData(std::string_view item) = 0;
  // The oldest application-data string of a client, or empty.
  virtual std::string GetAppData() = 0;
  // The oldest message for the serving session (a client dropped, and
  // why), or empty.
  virtual std::string TakeNotice() = 0;
  virtual std::string GetClientsRemainingDataCount() const = 0;
};

class IDataServerFactory {
 public:
  virtual ~IDataServerFactory() = default;
  virtual std::shared_ptr<ISourceDataServer> CreateDataServer(int logId) = 0;
  // Whether a request may name another address than the requesting peer's
  // for its data connection. Servers made before follow a change.
  virtual void SetAllowOtherDataAddresses(bool value) = 0;
  virtual bool AllowOtherDataAddresses() const = 0;
  // What one address may hold of a server: control connections and data
  // clients. For servers made after the call.
  virtual void SetPerAddressCaps(size_t controlConnections, size_t dataClients) = 0;
};

}  // namespace orb
