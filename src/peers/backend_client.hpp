// The card sale and QR sale on the device service, the menu flags from the monitoring back-end,
// the plain GET client and the SIM stock counter.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "core/app_error.hpp"
#include "core/peer_records.hpp"
#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "peers/exchange.hpp"

namespace zk {

// Has the device service of the current kiosk mode charge the inserted card ("doSaleTransaction"
// in mode "kiosk", "processTxn" otherwise). Waits one second first. The reply's status and codes
// are left to the caller. Every failure (build, transport, time-out, body not JSON) is
// "protocol"/U001.
MaybeError SendDoSaleTransaction(const std::string& service_name, const Json& params,
                                 HlvSaleResponseJSON& reply);

// Starts or follows a QR payment ("passMpmSaleQr", "passInquiry"); always on the second device
// service address. Waits one second first. Failures as for SendDoSaleTransaction.
MaybeError SendPassMpmTransaction(const std::string& service_name, const Json& params,
                                  PassSaleResponseJSON& reply);

// Fetches the menu flags: a GET whose body is "" with the KIOSKID header. Every failure is
// "protocol"/U001.
MaybeError SendMenuKey(MenuReqJSON& reply);

// The start-up menu fetch: on success glMenuData holds the fetched flags, else it stays as it was.
void GetMenuFromMonitor();

// Lowers the stored SIM count (kioskSim) by one, atomically, so simultaneous calls each count;
// an unreadable count is taken as 0.
void SimCountNumber();

// GETs url (query added to its own parameters) through glbBckClient and, when dest is set,
// decodes the whole body into it whatever the status. Returns the failure's text.
MaybeFailure GetBackend(const std::string& url,
                        const std::map<std::string, std::string>& query = {}, DecodeInto dest = {});

namespace peers {

// How the sale and QR clients wait before sending (the terminal needs the second after the PIN
// step). Tests replace it; an empty function restores the real sleep.
using Pause = std::function<void(std::chrono::milliseconds)>;
void set_sale_pause(Pause pause);

}  // namespace peers
}  // namespace zk
