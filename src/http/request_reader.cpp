/*
 * Puts limits on a Beast parser, maps its read errors to answers and copies a parsed head into a
 * Request. The limits must be set before reading, as exceeding them raises the errors that
 * read_error_reply sorts.
 */
#include "http/request_reader.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include <boost/beast/http/error.hpp>

#include "http/replies.hpp"

namespace zk::http {

namespace bhttp = boost::beast::http;

void limit_request(RequestParser& parser, std::size_t body_limit) {
  parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
  parser.body_limit(body_limit);
}

std::optional<Response> read_error_reply(const boost::beast::error_code& ec) {
  // bad_method serves only to reach the category that Beast's HTTP errors share.
  static const auto& category = bhttp::make_error_code(bhttp::error::bad_method).category();
  // Tested first because body_limit belongs to the same category and would otherwise become a 400.
  if (ec == bhttp::error::body_limit) return payload_too_large();
  // The client going away mid-request is no malformed request.
  if (ec.category() == category && ec != bhttp::error::end_of_stream &&
      ec != bhttp::error::partial_message)
    return bad_request();
  return std::nullopt;
}

Request to_request_head(const BeastRequest& message) {
  Headers headers;
  // Repeated fields are visited one by one, so each becomes its own entry in Headers.
  for (const auto& field : message)
    headers.add(std::string(field.name_string()), std::string(field.value()));
  return make_request(std::string(message.method_string()), std::string(message.target()),
                      std::move(headers), {});
}

}  // namespace zk::http
