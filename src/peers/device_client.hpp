// The device service (card reader and PIN pad, printer, SIM dispenser): one POSTed command record
// per exchange, answered with one reply record.
#pragma once

#include <string>

#include "core/app_error.hpp"
#include "core/record.hpp"
#include "core/service_records.hpp"

namespace zk {

// Sends the command to the device service of the current kiosk mode and decodes the reply into
// `reply` (its contents are unspecified after a failure). params is an object, or null for a
// command without parameters (device_commands.hpp declares them). A reply reporting a device
// exception comes back with response_code "U009" and the message of that code, and is not a
// failure.
//   build failure: "protocol"/U001; time-out: "network"/U007; other transport failure:
//   "network"/U008; body not JSON for the record: "protocol"/U001.
MaybeError SendRequestHlvServiceAPI(const std::string& service_name, Json params,
                                    ServiceResponseJSON& reply);

// Tells the device service that the operator completed the sale (its VAT receipt bill is ddtd).
// A failure is logged; it is returned only so that the sale journal can record it.
MaybeError SendHlvSaleConfirm(const std::string& db_ref_no, const std::string& trace_no,
                              const std::string& ddtd, const std::string& prg_name);

}  // namespace zk
