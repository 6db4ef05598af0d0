/*
 * Gives a handler its view of one request and collects its response. Lookups read the path
 * parameters, the query and a form body, while the reply helpers fill response_, a later one
 * replacing what an earlier one built. A handler that cannot answer yet calls defer(), which moves
 * the whole Context into a state held by the returned Deferred; its answer then passes that
 * Context and a finishing handler to the sink, once.
 */
#include "http/context.hpp"

#include <charconv>
#include <stdexcept>

#include "http/replies.hpp"
#include "http/static_files.hpp"

namespace zk::http {

namespace {

// Cuts parameters and trailing spaces, so "application/x-www-form-urlencoded ; charset=utf-8"
// matches. For an empty type, find_last_not_of gives npos, and npos + 1 wraps to 0, an empty view.
bool is_form_body(const std::string& content_type) {
  const auto media = std::string_view(content_type).substr(0, content_type.find(';'));
  const auto end = media.find_last_not_of(' ');
  return iequals(media.substr(0, end + 1), "application/x-www-form-urlencoded");
}

}  // namespace

const Executor& Deferred::executor() const {
  return state_->sink->executor();
}

void Deferred::answer(Handler finish) const {
  send(std::move(finish), false);
}

void Deferred::answer_on_worker(Handler finish) const {
  send(std::move(finish), true);
}

void Deferred::send(Handler finish, bool on_worker) const {
  // The context leaves the state with the first answer, so a null one marks a request that has
  // been answered.
  if (!state_->context) throw std::logic_error("a deferred request answered twice");
  state_->sink->answer(std::move(state_->context), std::move(finish), on_worker);
}

Context::Context(const Request& request, Params params, const Renderer& renderer,
                 std::shared_ptr<AnswerSink> later)
    : request_(request),
      params_(std::move(params)),
      renderer_(renderer),
      later_(std::move(later)) {}

Deferred Context::defer() {
  if (!later_) throw std::logic_error(request_.path + ": this request cannot be answered later");
  if (deferred_) throw std::logic_error(request_.path + ": deferred twice");
  deferred_ = true;
  auto state = std::make_shared<Deferred::State>();
  // Copied before the move below, which may take later_ along.
  state->sink = later_;
  state->context = std::make_unique<Context>(std::move(*this));
  state->context->later_.reset();  // its answer goes to the sink already
  return Deferred(std::move(state));
}

// Parses the query afresh on each call and returns the first match. A missing name and an empty
// value look the same, unlike param(), which throws for a missing name.
std::string Context::query(std::string_view name) const {
  for (auto& [n, v] : parse_urlencoded(request_.query))
    if (n == name) return std::move(v);
  return {};
}

const std::string& Context::param(std::string_view name) const {
  for (const auto& [n, v] : params_)
    if (n == name) return v;
  throw std::out_of_range("no path parameter \"" + std::string(name) + "\"");
}

// The whole text must be a number that fits an int: "42" and "-5" pass, while "42a", "+5", "" and
// "99999999999" throw.
int Context::int_param(std::string_view name) const {
  const std::string& text = param(name);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("path parameter \"" + std::string(name) + "\" is no int: " + text);
  return value;
}

FormValues Context::form_values() const {
  FormValues values;
  if (is_form_body(header("Content-Type"))) values = parse_urlencoded(request_.body);
  // Query pairs go after those of the body and duplicates stay: body a=1 with query a=2 gives
  // both, the body's first.
  for (auto& pair : parse_urlencoded(request_.query)) values.push_back(std::move(pair));
  return values;
}

void Context::json_text(const Json& value, int status) {
  // Replace rather than throw on invalid UTF-8 that a peer may have sent us.
  bytes(std::string(kApplicationJson), value.dump(-1, ' ', false, Json::error_handler_t::replace),
        status);
}

void Context::text(std::string body, int status) {
  bytes(std::string(kTextPlain), std::move(body), status);
}

void Context::html(std::string body, int status) {
  bytes(std::string(kTextHtml), std::move(body), status);
}

void Context::bytes(std::string content_type, std::string body, int status) {
  // Replaces the whole response, so headers set earlier are lost.
  response_ = Response{status, std::move(content_type), {}, std::move(body), std::nullopt};
}

void Context::file(const std::filesystem::path& path) {
  auto content = read_file(path);
  // A file that cannot be read is answered as not found, not as a server error.
  if (!content) return reply(not_found());
  bytes(content_type_for(path.filename().string()), std::move(*content));
}

void Context::redirect(std::string location, int status) {
  reply(redirect_reply(status, std::move(location)));
}

void Context::status(int status) {
  response_ = Response{status, {}, {}, {}, std::nullopt};
}

void Context::render(const std::string& name, const Json& data, int status) {
  if (!renderer_) return reply(server_error("no template renderer"));
  try {
    Page page = renderer_(name, data);
    // Has to precede the headers, because html() ends in bytes(), which clears them.
    html(std::move(page.html), status);
    response_.headers = std::move(page.headers);
  } catch (const std::exception& e) {
    reply(server_error(e.what()));
  }
}

}  // namespace zk::http
