// The one way every client and handler reports a failure to the page.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/service_records.hpp"

namespace zk {

struct AppError {
  std::string ErrType;  // "protocol", "network", "runtime" or "json"
  std::string Code;     // U001 .. U009
  std::string Message;  // shown to the customer
  std::string Error;    // the cause, for the log only; empty when there is none
};

// What a client returns: nothing on success.
using MaybeError = std::optional<AppError>;

extern const std::map<std::string, std::string> errorMsgMap;

// The customer message for a code: the table's text, else the "not available" default chosen by
// kiosk mode and page language at the moment of the call.
std::string errorMessageFor(const std::string& code);

AppError NewAppError(std::string errType, std::string code, std::string cause = {});

// The page-facing error form: status false, response_code and response_msg, empty Exception.
ServiceResponseJSON AppErrorToJSON(const AppError& err);

}  // namespace zk
