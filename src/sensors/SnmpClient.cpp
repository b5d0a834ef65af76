#include "sensors/SnmpClient.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <vector>

#include "platform/NumberFormat.h"
#include "session/ORB_ChannelData.h"

namespace orb {
namespace {

// The transports only: no configuration files, no persistent state and no
// MIB files are read (the requests use numeric OIDs).
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__SANITIZE_ADDRESS__)
    // The library keeps the transports' names for the whole process and
    // never frees them.
    __lsan::ScopedDisabler kept;
#endif
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_tdomain_init();
    // The transport list lives until the process ends.
    std::atexit(netsnmp_clear_tdomain_list);
  });
}

bool ParseOid(const std::string& text, std::vector<oid>& out) {
  out.clear();
  for (const std::string_view part : SplitItemList(text, ".")) {
    if (part.empty()) {
      if (out.empty()) continue;  // a leading "."
      return false;
    }
    int64_t value = 0;
    if (!TryTextToInt64(part, value) || value < 0 || value > 0xFFFFFFFFLL) return false;
    out.push_back(static_cast<oid>(value));
  }
  return out.size() >= 2 && out.size() <= MAX_OID_LEN;
}

bool DigitsToInt(const u_char* data, size_t length, int64_t& value) {
  const std::string text(reinterpret_cast<const char*>(data), length);
  return !text.empty() && TryTextToInt64(text, value);
}

}  // namespace

TSnmpClient::~TSnmpClient() { Close(); }

bool TSnmpClient::Open(const std::string& address, int port, const std::string& community,
                       int timeoutMs, int retries, std::string& error) {
  InitOnce();
  Close();
  netsnmp_session session;
  snmp_sess_init(&session);
  std::string peer = "udp:" + address + ":" + IntToText(port);
  std::vector<u_char> name(community.begin(), community.end());
  session.peername = peer.data();
  session.version = SNMP_VERSION_2c;
  session.community = name.data();
  session.community_len = name.size();
  session.timeout = static_cast<long>(timeoutMs) * 1000;
  session.retries = retries;
  FSession = snmp_sess_open(&session);  // copies what it keeps
  if (FSession == nullptr) {
    error = "SNMP session to " + peer + " failed";
    return false;
  }
  return true;
}

void TSnmpClient::Close() {
  if (FSession == nullptr) return;
  snmp_sess_close(FSession);
  FSession = nullptr;
}

TSnmpReply TSnmpClient::Get(const std::string& oidText) {
  TSnmpReply reply;
  std::vector<oid> name;
  if (FSession == nullptr || !ParseOid(oidText, name)) {
    reply.Error = FSession == nullptr ? "not open" : "bad OID " + oidText;
    return reply;
  }
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  if (pdu == nullptr) {
    reply.Error = "out of memory";
    return reply;
  }
  snmp_add_null_var(pdu, name.data(), name.size());
  reply.RequestId = static_cast<int32_t>(pdu->reqid);
  netsnmp_pdu* response = nullptr;
  const int status = snmp_sess_synch_response(FSession, pdu, &response);  // frees pdu
  if (status == STAT_TIMEOUT) {
    reply.Status = TSnmpStatus::NoReply;
  } else if (status != STAT_SUCCESS || response == nullptr) {
    reply.Error = "send failed";
  } else {
    reply.ReplyId = static_cast<int32_t>(response->reqid);
    const netsnmp_variable_list* var = response->variables;
    if (response->errstat != SNMP_ERR_NOERROR) {
      reply.Error = IntToText(response->errstat);
    } else if (var == nullptr) {
      reply.Error = "empty reply";
    } else {
      switch (var->type) {
        case ASN_INTEGER:
        case ASN_GAUGE:
        case ASN_COUNTER:
        case ASN_TIMETICKS:
          if (var->val.integer != nullptr && var->val_len >= sizeof(long)) {
            reply.Value = var->type == ASN_INTEGER
                              ? static_cast<int64_t>(*var->val.integer)
                              : static_cast<int64_t>(static_cast<uint32_t>(*var->val.integer));
            reply.Status = TSnmpStatus::Ok;
          } else {
            reply.Error = "bad value";
          }
          break;
        case ASN_OCTET_STR:
          if (DigitsToInt(var->val.string, var->val_len, reply.Value)) {
            reply.Status = TSnmpStatus::Ok;
          } else {
            reply.Error = "not a number";
          }
          break;
        case SNMP_NOSUCHOBJECT:
          reply.Error = "noSuchObject";
          break;
        case SNMP_NOSUCHINSTANCE:
          reply.Error = "noSuchInstance";
          break;
        case SNMP_ENDOFMIBVIEW:
          reply.Error = "endOfMibView";
          break;
        default:
          reply.Error = "type " + IntToText(var->type);
          break;
      }
    }
  }
  if (response != nullptr) snmp_free_pdu(response);
  return reply;
}

}  // namespace orb
