#include "sim/operator_peer.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/base64.hpp"
#include "http/form.hpp"
#include "sim/answers.hpp"
#include "sim/number_search.hpp"

namespace zk::sim {
namespace {

constexpr const char* kNumberSearchPath = "/zerova";
constexpr const char* kLoginPath = "/sso/login";

std::string random_token() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(engine()),
                static_cast<unsigned long long>(engine()));
  return text;
}

// "Bearer abc" -> {"Bearer", "abc"}.
std::pair<std::string, std::string> split_authorization(const std::string& header) {
  const auto blank = header.find(' ');
  if (blank == std::string::npos) return {header, ""};
  return {header.substr(0, blank), header.substr(blank + 1)};
}

// What a payment command charges: its "amount", or for a new number the sum of its fees.
double charged_total(const Json& vars) {
  static constexpr std::array kFees{"numberfee", "prod_depositfee", "card_depositfee",
                                    "prod_installfee", "card_installfee"};
  const auto number = [&](const char* key) {
    return std::atof(var_text(vars.value(key, Json(""))).c_str());
  };
  if (!var_text(vars.value("amount", Json(""))).empty()) return number("amount");
  double total = 0;
  for (const char* fee : kFees) total += number(fee);
  return total;
}

std::string fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The charged total and its tax parts (10% VAT included), as receipts show them.
void add_total_vars(Json& vars) {
  const double total = charged_total(vars);
  const double vat = total / 11;
  vars["total"] = std::to_string(std::llround(total));
  vars["total_fixed"] = fixed2(total);
  vars["vat"] = fixed2(vat);
  vars["novat"] = fixed2(total - vat);
}

}  // namespace

std::string TokenStore::issue(TimePoint now) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  std::erase_if(expiry_, [&](const auto& item) { return item.second <= now; });
  expiry_[token] = now + lifetime_;
  return token;
}

bool TokenStore::valid(const std::string& token, TimePoint now) const {
  std::lock_guard lock(mutex_);
  const auto it = expiry_.find(token);
  return it != expiry_.end() && now < it->second;
}

void TokenStore::expire_all() {
  std::lock_guard lock(mutex_);
  expiry_.clear();
}

OperatorPeer::OperatorPeer(const Json& data, const Json& numbers)
    : book_(data),
      numbers_(numbers),
      credential_(Base64Encode(data.value("/auth/user"_json_pointer, std::string()) + ":" +
                               data.value("/auth/password"_json_pointer, std::string()))),
      login_page_(data.value("login_page", std::string())),
      tokens_(std::chrono::seconds(data.value("/auth/token_lifetime_s"_json_pointer, 3600))) {}

std::vector<RouteSpec> OperatorPeer::routes() const {
  return {{"POST", "/"}, {"POST", kNumberSearchPath}, {"GET", kLoginPath}};
}

std::string OperatorPeer::command(const http::Request& request) const {
  if (request.path == kNumberSearchPath) return "number-search";
  if (request.path == kLoginPath) return "login-page";
  if (http::iequals(split_authorization(request.headers.get("Authorization")).first, "Basic"))
    return "token";
  const Json body = parse_object(request.body);
  const auto cmd = body.find("cmd");
  return cmd != body.end() && cmd->is_string() ? cmd->get<std::string>() : "";
}

Reply OperatorPeer::answer(const Incoming& incoming) {
  if (incoming.command == "token") return token(incoming);
  if (incoming.command == "number-search") return number_search(incoming);
  if (incoming.command == "login-page") return login_page(incoming);
  return operator_command(incoming);
}

void OperatorPeer::force_code(Json& answer, const std::string& code, const std::string& msg) const {
  if (!answer.is_object()) return;
  answer["code"] = code;
  if (!msg.empty()) answer["msg"] = msg;
}

Reply OperatorPeer::token(const Incoming& incoming) {
  const auto [scheme, credential] =
      split_authorization(incoming.request.headers.get("Authorization"));
  Json vars = common_vars();
  if (credential != credential_) return book_.answer("token-refused", vars);
  vars["access_token"] = tokens_.issue(std::chrono::steady_clock::now());
  vars["expires_in"] = std::to_string(tokens_.lifetime().count());
  return book_.answer("token", vars);
}

Reply OperatorPeer::number_search(const Incoming& incoming) const {
  std::map<std::string, std::string> form;
  for (auto& [key, value] : http::parse_urlencoded(incoming.request.body))
    form.emplace(std::move(key), std::move(value));
  FoundNumbers found = search_numbers(numbers_, form["wishtype"], form["number"], form["page"]);
  found.Id = common_vars()["now14"].get<std::string>();
  return Reply{.body = encode(found)};
}

Reply OperatorPeer::login_page(const Incoming&) const {
  return Reply{.content_type = std::string(http::kTextHtml), .raw = login_page_};
}

Reply OperatorPeer::operator_command(const Incoming& incoming) const {
  Json vars = common_vars();
  if (!authorised(incoming.request)) return book_.answer("unauthorized", vars);
  if (incoming.command.empty()) return book_.answer("invalid", vars);
  if (!book_.has_command(incoming.command)) return book_.answer("unknown", vars);
  vars.update(parse_object(incoming.request.body));
  vars["self"] = incoming.self;
  add_total_vars(vars);
  return book_.command(incoming.command, vars);
}

bool OperatorPeer::authorised(const http::Request& request) const {
  const auto [scheme, token] = split_authorization(request.headers.get("Authorization"));
  return http::iequals(scheme, "Bearer") && tokens_.valid(token, std::chrono::steady_clock::now());
}

}  // namespace zk::sim
