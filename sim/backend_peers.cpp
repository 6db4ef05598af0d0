/*
 * Answers for three simulated services, mostly by filling variables and naming an entry of the
 * peer's answer book. command() derives a name from the request path, and answer() branches on the
 * name carried in the incoming request. The wallet peer alone keeps changing state, a poll count
 * per payment request under a mutex; the update peer also reads files from disk on each download.
 */
#include "sim/backend_peers.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "http/form.hpp"
#include "sim/answers.hpp"

namespace zk::sim {
namespace {

constexpr const char* kPekkoRequestPath = "/jump/v1/spose/payment/request";
constexpr const char* kPekkoStatusPath = "/jump/v1/spose/payment/status";
constexpr const char* kMenuPath = "/api/v1/get_menu_config";
constexpr const char* kUpdatePrefix = "/update/";
constexpr const char* kVersionFile = "version.json";
constexpr std::string_view kSignatureSuffix = ".sig";

std::string query_value(const http::Request& request, const std::string& name) {
  // The first parameter of that name wins; a missing one looks the same as an empty one.
  for (auto& [key, value] : http::parse_urlencoded(request.query))
    if (key == name) return value;
  return "";
}

// "/update/prod/version.json" -> {"prod", "version.json"}; empty texts for any other shape.
std::pair<std::string, std::string> update_parts(const std::string& path) {
  if (!path.starts_with(kUpdatePrefix)) return {};
  const std::string rest = path.substr(std::string_view(kUpdatePrefix).size());
  // The split is at the first slash, so "/update/a/b/c" gives {"a", "b/c"}; plain_name() then
  // turns down the second part.
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return {};
  return {rest.substr(0, slash), rest.substr(slash + 1)};
}

// A plain file name: no directories, no hidden files, nothing that needs escaping.
bool plain_name(const std::string& name) {
  // Refusing a leading dot rules out "..", and refusing slashes keeps the joined path at two names
  // below files_. The empty test must come first because front() needs a character.
  return !name.empty() && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
         });
}

}  // namespace

// A configured count of 0 or less is raised to 1, which completes a payment on its first poll.
PekkoPeer::PekkoPeer(const Json& data)
    : book_(data), complete_after_(std::max(1, data.value("complete_after_polls", 3))) {}

std::vector<RouteSpec> PekkoPeer::routes() const {
  return {{"POST", kPekkoRequestPath}, {"GET", kPekkoStatusPath}};
}

std::string PekkoPeer::command(const http::Request& request) const {
  return request.path == kPekkoRequestPath ? "payment-request" : "payment-status";
}

Reply PekkoPeer::answer(const Incoming& incoming) {
  return incoming.command == "payment-request" ? payment_request(incoming)
                                               : payment_status(incoming);
}

void PekkoPeer::force_code(Json& answer, const std::string& code, const std::string& msg) const {
  if (!answer.is_object()) return;
  // An all-digit code is written as a JSON number, "200" as 200, while "E01" or an empty code
  // stays text. An empty msg keeps the answer's own message.
  const bool numeric = !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) {
    return std::isdigit(c);
  });
  answer["statusCode"] = numeric ? Json(std::stoi(code)) : Json(code);
  if (!msg.empty()) answer["message"] = msg;
}

// Request ids handed out earlier get the "unknown" answer from now on.
void PekkoPeer::reset() {
  std::lock_guard lock(mutex_);
  polls_.clear();
}

Reply PekkoPeer::payment_request(const Incoming& incoming) {
  Json vars = common_vars();
  const Json body = parse_object(incoming.request.body);
  if (!body.is_object()) return book_.answer("invalid", vars);
  vars.update(body);
  // The seq part keeps two requests of the same second apart. The id is stored after the body was
  // merged in, so a "requestId" sent by the client cannot replace it.
  const std::string request_id =
      "PR" + vars["now14"].get<std::string>() + vars["seq"].get<std::string>();
  vars["requestId"] = request_id;
  {
    // The id is registered before the answer carrying it is returned, so the first status poll
    // already finds it.
    std::lock_guard lock(mutex_);
    polls_[request_id] = 0;
  }
  return book_.command("payment-request", vars);
}

Reply PekkoPeer::payment_status(const Incoming& incoming) {
  Json vars = common_vars();
  const std::string request_id = query_value(incoming.request, "requestId");
  vars["requestId"] = request_id;
  std::unique_lock lock(mutex_);
  const auto it = polls_.find(request_id);
  if (it == polls_.end()) return book_.command("payment-status:unknown", vars);
  // This poll counts too: with 3 configured, polls one and two are pending and the third is
  // completed. The count keeps rising, so later polls stay completed.
  const bool completed = ++it->second >= complete_after_;
  lock.unlock();
  return book_.command(completed ? "payment-status:completed" : "payment-status", vars);
}

std::vector<RouteSpec> MonitorPeer::routes() const {
  return {{"GET", kMenuPath}};
}

Reply MonitorPeer::answer(const Incoming& incoming) {
  Json vars = common_vars();
  vars["kioskid"] = incoming.request.headers.get("KIOSKID");
  return book_.command(vars["kioskid"].get<std::string>().empty() ? "menu:no-kiosk" : "menu", vars);
}

void MonitorPeer::force_code(Json& answer, const std::string& code, const std::string&) const {
  // The code stays text here, even when it is all digits.
  if (answer.is_object()) answer["status_code"] = code;
}

UpdatePeer::UpdatePeer(const Json& data, std::filesystem::path files)
    : book_(data), files_(std::move(files)) {}

std::vector<RouteSpec> UpdatePeer::routes() const {
  return {{"GET", "/update/{channel}/{file}"}};
}

std::string UpdatePeer::command(const http::Request& request) const {
  const std::string file = update_parts(request.path).second;
  if (file == kVersionFile) return "version";
  return file.ends_with(kSignatureSuffix) ? "signature" : "download";
}

Reply UpdatePeer::answer(const Incoming& incoming) {
  const auto [channel, file] = update_parts(incoming.request.path);
  Json vars = common_vars();
  vars["channel"] = channel;
  vars["self"] = incoming.self;
  // The version record comes from the data book, not from a file, and is answered before the names
  // are checked.
  if (incoming.command == "version") return book_.command("version", vars);
  if (!plain_name(channel) || !plain_name(file)) return book_.answer("not-found", vars);
  // A file that cannot be opened gets the same answer as a refused name. Signatures and builds are
  // both served from here as raw bytes.
  std::ifstream in(files_ / channel / file, std::ios::binary);
  if (!in) return book_.answer("not-found", vars);
  return Reply{.content_type = "application/octet-stream",
               .raw = std::string(std::istreambuf_iterator<char>(in), {})};
}

}  // namespace zk::sim
