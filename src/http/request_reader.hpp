// How the server reads a request off a connection: Beast's parser under our limits, the answer to
// a request that cannot be read, and the Request a handler sees. Kept apart from the sockets so
// the same steps can be driven from a buffer.
#pragma once

#include <cstddef>
#include <optional>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/message.hpp"

namespace zk::http {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Request line and headers together; Beast's own default, written out.
inline constexpr std::size_t kHeaderLimit = 8 * 1024;

// Sets a fresh parser's limits; a larger head or body fails the read.
void limit_request(RequestParser& parser, std::size_t body_limit);

// The answer to a request that failed to read: 413 past the body limit, 400 when it is malformed
// (or its head too large), nothing when the client went away or was too slow, since nobody would
// read an answer.
std::optional<Response> read_error_reply(const boost::beast::error_code& ec);

// The request without its body, which the server reads once the route (and its body limit) is
// known.
Request to_request_head(const BeastRequest& message);

}  // namespace zk::http
