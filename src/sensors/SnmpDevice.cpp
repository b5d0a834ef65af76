/*
 * Reads an SNMP monitor. OpenConnection checks an "address[:port]" string and opens the client
 * with the community "public". GenerateData first learns the monitor's unit, then fetches up to
 * six values in tenths, converts two of them to the unit the session shows and stores the sample.
 * GetReport hands samples or errors onward. The not-connected error stays set until the session
 * closes the device, and while it is set no requests are sent.
 */
#include "sensors/SnmpDevice.h"

#include <exception>
#include <vector>

#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"

namespace orb {

TSNMP_Device::TSNMP_Device(const TSensorDeviceServices& services)
    : TEnvironmentSensorDevice(sdtSNMP, "TSNMP_Device", services, 30.0, 2, -1) {}

TSNMP_Device::~TSNMP_Device() { CloseConnection(); }

std::string TSNMP_Device::OpenConnection(const std::string& connection) {
  if (IsOpen()) return "Already open";
  std::string address = connection;
  int port = TSnmpClient::kDefaultPort;
  // "host:8161" uses port 8161, no colon gives 161, and a port of 0, above 65535 or not a number
  // is rejected with the invalid-address message.
  if (const size_t colon = connection.find(':'); colon != std::string::npos) {
    address = connection.substr(0, colon);
    int32_t value = 0;
    if (!TryTextToInt32(connection.substr(colon + 1), value) || value < 1 || value > 65535) {
      return "Invalid IP address: " + connection;
    }
    port = value;
  }
  if (!ParseIPv4(address)) return "Invalid IP address: " + connection;
  FAddress = address;
  // A unit of -1 makes the next GenerateData ask for the unit again before sampling.
  FDeviceUnit = -1;
  ClearError();
  std::string error;
  if (!FClient.Open(address, port, "public", kTimeoutMs, kRetries, error)) return error;
  return TORB_BaseSensorDevice::OpenConnection(connection);
}

void TSNMP_Device::CloseConnection() {
  // The client is closed only after this, so no Get is still running against a closed session.
  TORB_BaseSensorDevice::CloseConnection();  // joins the sampler first
  FClient.Close();
}

bool TSNMP_Device::Request(const char* oid, int64_t& value) {
  FRequestCount.fetch_add(1);
  const TSnmpReply reply = FClient.Get(oid);
  switch (reply.Status) {
    case TSnmpStatus::Ok:
      value = reply.Value;
      if (LowLevelLog()) Log(std::string(".Request ") + oid + " = " + IntToText(value));
      return true;
    case TSnmpStatus::NoReply:
      Log(std::string(".Request timeout ") + oid + ", query id=" + IntToText(reply.RequestId) +
          ", reply id=" + IntToText(reply.ReplyId));
      SetError(QM_Err_RequestTimeout, std::string("SNMP request timeout ") + oid);
      return false;
    case TSnmpStatus::Cancelled:
      return false;  // closing: no error to report
    case TSnmpStatus::Failed:
      break;
  }
  // Failed ends up here with the client's text, e.g. "SNMP request failed noSuchObject".
  SetError(QM_Err_RequestFailed, "SNMP request failed " + reply.Error);
  return false;
}

void TSNMP_Device::GenerateData() {
  // A lost monitor is not asked again until the session closes it.
  if (ErrorCode() == QM_DeviceNotConnected) return;
  try {
    if (FDeviceUnit < 0) {
      int64_t unit = -1;
      // One more attempt at once before the monitor counts as lost.
      for (int attempt = 0; attempt < 2 && FDeviceUnit < 0; ++attempt) {
        if (Terminating()) return;
        // Any non-zero unit counts as 1, so FDeviceUnit is only ever -1 (unknown), 0 or 1.
        if (Request(kUnitOid, unit)) FDeviceUnit = unit == 0 ? 0 : 1;
      }
      if (FDeviceUnit < 0) {
        if (Terminating()) return;
        SetError(QM_DeviceNotConnected,
                 "No device at " + FAddress + " Please check SNMP support in the device");
        return;
      }
    }
    // At most six channels are read, one per entry of kValueOids, in channel order.
    const int count = std::min(ChannelCount(), 6);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(count));
    for (int k = 1; k <= count; ++k) {
      if (Terminating()) return;
      int64_t tenths = 0;
      if (!Request(kValueOids[k - 1], tenths)) {
        FDeviceUnit = -1;  // asked again before the next sample
        return;
      }
      // A reading of 215 tenths is stored as 21.5.
      values.push_back(static_cast<double>(tenths) / 10);
    }
    // Unit 1 is Fahrenheit and 0 is Celsius. If the monitor reports 0 but 1 is shown, a 21.5 at
    // index 2 or 4 (channels 3 and 5, when present) becomes 70.7.
    const int shown = TempUnit() == 0 ? 0 : 1;
    if (FDeviceUnit != shown) {
      for (const size_t k : {2u, 4u}) {
        if (k >= values.size()) continue;
        values[k] = shown == 1 ? CelsiusToFahrenheit(values[k]) : FahrenheitToCelsius(values[k]);
      }
    }
    StoreSample(values);
  } catch (const std::exception& e) {
    SetError(QM_Err_RequestFailed, std::string("SNMP request failed ") + e.what());
  }
}

TQM_Result TSNMP_Device::GetReport(std::vector<double>& values, std::string& message) {
  values.clear();
  std::string pending;
  const TQM_Result code = ErrorCode();
  if (code == QM_DeviceNotConnected) {
    // Kept until the session closes the device, so nothing is asked.
    message = ErrorMessage();
    Log(".GetReport failed " + message);
    return code;
  }
  // Any other error is handed over through TakeError instead of a sample.
  if (code != QM_No_Err) return TakeError(message);
  return TORB_BaseSensorDevice::GetReport(values, message);
}

}  // namespace orb
