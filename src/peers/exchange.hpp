// What the peer clients share: where a reply is decoded, failures without a code, and the JSON
// GET that both the update check and the wallet status use.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/record.hpp"
#include "peers/clients.hpp"

namespace zk {

// A failure that carries only its text (the callers decide what it means); nothing on success.
using MaybeFailure = std::optional<std::string>;

// Where a client decodes a reply body: any record, or a free Json value. Holds a reference, so it
// lives only for the call it is passed to. A default-constructed one decodes nothing.
class DecodeInto {
 public:
  DecodeInto() = default;
  // Implicit, so that a client is called with the record itself.
  template <class T>
  DecodeInto(T& out) requires(!std::is_same_v<std::remove_cv_t<T>, DecodeInto>)
      : target_(&out), decode_([](void* target, std::string_view body) {
          decode(body, *static_cast<T*>(target));
        }) {}

  explicit operator bool() const { return decode_ != nullptr; }
  // Throws DecodeError.
  void operator()(std::string_view body) const {
    if (decode_) decode_(target_, body);
  }

 private:
  void* target_ = nullptr;
  void (*decode_)(void*, std::string_view) = nullptr;
};

namespace peers {

// A request with a JSON body. Throws http::RequestError.
http::ClientRequest json_request(const std::string& method, const std::string& url,
                                 std::string body = {});

// A line on standard output, for the diagnostics operators read on the console.
void print_line(const std::string& text);

enum class GetStage { Build, Send, Decode };
struct GetFailure {
  GetStage stage;
  std::string text;
};

// GET url (with query added to its own parameters), Content-Type "application/json" plus
// headers, through glbBckClient; when dest is set, the whole body decoded into it whatever the
// status. Logs each failure.
std::optional<GetFailure> get_json(const std::string& url,
                                   const std::map<std::string, std::string>& query,
                                   const http::Headers& headers, DecodeInto dest);

}  // namespace peers
}  // namespace zk
