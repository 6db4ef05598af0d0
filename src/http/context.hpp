// What a handler gets: the request, its path parameters, readers for JSON bodies and forms, and
// the answers it can give. A handler that sets no answer sends 200 with an empty body.
//
//   void ajaxInfoView(zk::http::Context& c) {
//     ZerovaInfoReqJSON req;
//     if (auto error = c.decode_json(req)) return c.text(*error, 400);
//     ...
//     c.json(reply);
//   }
//
// A handler that waits on a peer without holding a thread defers its answer (see defer()).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/record.hpp"
#include "http/form.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace zk::http {

// A rendered page and the headers that belong to it alone (such as a policy naming the nonce of
// the page's own scripts); they take the place of the server's headers of the same name.
struct Page {
  std::string html;
  Headers headers;
};

// Renders a named template with its data; throws (any std::exception) when the template is
// missing or broken. Supplied by the application so this library knows no template engine.
using Renderer = std::function<Page(const std::string& name, const Json& data)>;

// Where the waits of an exchange run while a deferred request waits for its answer (an I/O
// loop's executor); opaque here, defined in http/io_executor.hpp.
struct Executor;

class Context;

// Where a deferred request's answer goes: the server's connection it came on.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual const Executor& executor() const = 0;
  // Runs `finish` over the request's context, on a worker thread when asked (else on the calling
  // thread or wherever the sink likes), and sends the answer it leaves there.
  virtual void answer(std::unique_ptr<Context> context, Handler finish, bool on_worker) = 0;
};

// A request whose handler returned before its answer was known (Context::defer). Copies share
// the request; give it one answer, from any thread, usually from the completion of what it waits
// on (even before the handler has returned). Once every copy is gone without an answer, the
// connection closes.
class Deferred {
 public:
  // Where to run what the answer waits on: its completions then run one at a time with the
  // request's other work.
  const Executor& executor() const;
  // Runs `finish` over the request's context on the calling thread, and sends its answer.
  void answer(Handler finish) const;
  // The same on a worker thread, for a finish that blocks (on a peer, a lock, a file).
  void answer_on_worker(Handler finish) const;

 private:
  friend class Context;
  struct State {
    std::unique_ptr<Context> context;  // null once answered
    std::shared_ptr<AnswerSink> sink;
  };
  explicit Deferred(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void send(Handler finish, bool on_worker) const;

  std::shared_ptr<State> state_;
};

class Context {
 public:
  // `later` takes the answer of a deferred request; a context without one cannot defer.
  Context(const Request& request, Params params, const Renderer& renderer,
          std::shared_ptr<AnswerSink> later = nullptr);

  const Request& request() const { return request_; }
  const std::string& method() const { return request_.method; }
  const std::string& path() const { return request_.path; }
  const std::string& body() const { return request_.body; }
  std::string header(std::string_view name) const { return request_.headers.get(name); }
  // The first value of a query parameter, decoded; "" when absent.
  std::string query(std::string_view name) const;

  // A path parameter as it appeared in the path; throws std::out_of_range when the route has no
  // parameter of that name.
  const std::string& param(std::string_view name) const;
  // An "{x:int}" parameter; the route already guaranteed it fits.
  int int_param(std::string_view name) const;

  // Decodes the JSON body over `out`; the decoder's text on failure (answered 400 by most
  // handlers), nothing on success.
  template <class T>
  std::optional<std::string> decode_json(T& out) const {
    try {
      decode(request_.body, out);
      return std::nullopt;
    } catch (const DecodeError& e) {
      return e.what();
    }
  }

  // Binds the URL-encoded body (when the content type says so) followed by the query into `out`;
  // the binder's text on failure (answered 500 by page handlers).
  template <Record T>
  std::optional<std::string> bind_form(T& out) const {
    return http::bind_form(form_values(), out);
  }
  FormValues form_values() const;

  // Answers. Each replaces whatever answer was set before.
  template <class T>
  void json(const T& value, int status = 200) {
    json_text(encode(value), status);
  }
  void text(std::string body, int status = 200);
  void html(std::string body, int status = 200);
  void bytes(std::string content_type, std::string body, int status = 200);
  // A file from disk with the content type its extension implies; 404 when it cannot be read.
  void file(const std::filesystem::path& path);
  void redirect(std::string location, int status = 302);
  void status(int status);  // no body
  // The rendered page with `status`, or 500 with the renderer's error text.
  void render(const std::string& name, const Json& data, int status = 200);
  void reply(Response response) { response_ = std::move(response); }

  // Answers later: the handler returns at once, without an answer, and the request is answered
  // through the Deferred. The context moves into it; the handler must not use this one again.
  // Throws std::logic_error where no sink takes deferred answers.
  Deferred defer();
  bool deferred() const { return deferred_; }

  Response& response() { return response_; }

 private:
  void json_text(const Json& value, int status);

  const Request& request_;
  Params params_;
  const Renderer& renderer_;
  Response response_;
  std::shared_ptr<AnswerSink> later_;
  bool deferred_ = false;
};

}  // namespace zk::http
