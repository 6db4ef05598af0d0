/*
 * Checks the management token and runs the JSON commands posted to /fwd. FwdRoute binds an updater
 * into a handler; FwdHandler then admits the caller, decodes the body, looks the service name up
 * in kCommands and sends back the envelope the command returns. A failed token check ends in 401
 * and an undecodable body in 400, both before a command runs. The metrics view calls
 * AdmitManagementCaller as well, so a change to that check affects both endpoints.
 */
#include "app/fwd_views.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "app/fwd_records.hpp"
#include "core/base64.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "settings/fwd_token.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

using Command = FwdRespJSON (*)(const FwdReqJSON& request, const SelfUpdater& updater);

FwdRespJSON answered(bool status) {
  return {status, Json{{"fwd", "kiosk"}}, Json::object()};
}

// Built on answered(false), so a refusal still carries "fwd" in its response part beside the error
// in Msg.
FwdRespJSON refused(const char* code, const std::string& text) {
  FwdRespJSON answer = answered(false);
  answer.Msg = Json{{"error_code", code}, {"error_msg", text}};
  return answer;
}

FwdRespJSON version(const FwdReqJSON&, const SelfUpdater&) {
  FwdRespJSON answer = answered(true);
  answer.Ret["version"] = std::string(glVersion);
  return answer;
}

FwdRespJSON sim(const FwdReqJSON&, const SelfUpdater&) {
  FwdRespJSON answer = answered(true);
  answer.Ret["simcount"] = glFwdKioskSim.get();
  return answer;
}

// A parameter as text: a string as it is, any other value in JSON; null when absent.
Json param(const Json& params, const char* name) {
  // Parameters that are no object, a missing key and an explicit null all come back as null, so
  // callers need one test; the lookup below runs only on a key that is present.
  if (!params.is_object() || !params.contains(name) || params[name].is_null()) return nullptr;
  const Json& value = params[name];
  return value.is_string() ? value : Json(value.dump());
}

// The password is a credential: it reaches nothing but the setting, as part of the Base64.
FwdRespJSON init(const FwdReqJSON& request, const SelfUpdater&) {
  const Json user = param(request.ServiceParams, "username");
  const Json password = param(request.ServiceParams, "password");
  StdLog("*** FWD init");
  StdLog("*** fwdreq.ServiceParams['username']: %s",
         user.is_string() ? user.get_ref<const std::string&>().c_str() : "");
  if (user.is_null() || password.is_null())
    return refused("E016", "JSON хөрвүүлхэд алдаа гарлаа!.");
  // param has already turned other JSON values into text, so username "op" with password 12 is
  // encoded as "op:12".
  WriteRegistry("kioskSettings", "KioskUser",
                Base64Encode(user.get<std::string>() + ":" + password.get<std::string>()));
  return answered(true);
}

FwdRespJSON reset(const FwdReqJSON&, const SelfUpdater&) {
  DeleteRegistry("TokenSettings", "KioskUser");
  return answered(true);
}

FwdRespJSON update(const FwdReqJSON&, const SelfUpdater& updater) {
  LOGInfo("update command");
  // A set MaybeFailure means failure, so a process without a check is refused with this text and
  // never reaches the restart.
  const MaybeFailure failure =
      updater.check ? updater.check() : MaybeFailure("no update check in this process");
  if (failure) {
    LOGError("update error : %s", failure->c_str());
    return refused("E005", *failure);
  }
  // The answer goes out before the restart ends this process.
  std::thread(updater.restart).detach();
  return answered(true);
}

struct NamedCommand {
  std::string_view name;
  Command run;
};
// FwdHandler finds commands only through this table; a new one needs a function of the Command
// signature and an entry here.
constexpr NamedCommand kCommands[] = {
    {"version", version}, {"sim", sim}, {"init", init}, {"reset", reset}, {"update", update},
};

// The token of "Authorization: Bearer <token>"; empty when the header is missing or another kind.
std::string_view bearerToken(std::string_view header) {
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() <= kScheme.size() || !http::iequals(header.substr(0, kScheme.size()), kScheme))
    return {};
  header.remove_prefix(kScheme.size());
  // Extra spaces before the token are skipped; when nothing but spaces follows, find_first_not_of
  // gives npos and min cuts that to the length, leaving an empty token.
  header.remove_prefix(std::min(header.find_first_not_of(' '), header.size()));
  return header;
}

}  // namespace

// Logged without what the caller presented: a wrong token may be a right one mistyped.
bool AdmitManagementCaller(http::Context& c) {
  const std::string header = c.header("Authorization");
  // The token is a view into header, so that string has to stay alive until the checks below are
  // done.
  const std::string_view token = bearerToken(header);
  // The first condition that holds decides: a kiosk without a configured token refuses every
  // caller, whatever was presented.
  const char* refusal = !FwdTokenConfigured()      ? "no management token is configured"
                        : token.empty()            ? "no bearer token presented"
                        : !FwdTokenAccepted(token) ? "the token presented is not the configured one"
                                                   : nullptr;
  if (!refusal) return true;
  // substr(1) drops the leading slash, so "/fwd" is logged as "fwd refused: ...".
  LOGError("%s refused: %s", c.path().substr(1).c_str(), refusal);
  c.text("unauthorized\n", 401);
  c.response().headers.add("WWW-Authenticate", "Bearer");
  return false;
}

void FwdHandler(http::Context& c, const SelfUpdater& updater) {
  if (!AdmitManagementCaller(c)) return;
  FwdReqJSON request;
  if (auto error = c.decode_json(request)) return c.text(*error, 400);
  // Names must match exactly, case included; an unknown one gets a refusal envelope through the
  // same c.json call as a command's answer.
  const auto* command =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const NamedCommand& n) { return n.name == request.ServiceName; });
  c.json(command == std::end(kCommands) ? refused("098", "sevice_name олдсонгүй")
                                        : command->run(request, updater));
}

http::Handler FwdRoute(SelfUpdater updater) {
  return [updater = std::move(updater)](http::Context& c) { FwdHandler(c, updater); };
}

}  // namespace zk
