// Feeds arbitrary bytes to the request reader the server uses: Beast's parser under our limits,
// fed the way a connection delivers bytes, one request after another while the client keeps the
// connection. Every request either reads completely or fails; a failure on bytes the client did
// send is answered (400 or 413), and a request that reads keeps its target as path and query.
//
// Input: one byte choosing how many bytes each read delivers, then the connection's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "http/request_reader.hpp"
#include "http/server.hpp"  // kBodyLimit

namespace {

namespace bhttp = boost::beast::http;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Puts what the connection has delivered so far, a read of `chunk` bytes at a time, until the
// request is complete, fails, or the bytes run out. Returns the bytes the parser consumed.
std::size_t Feed(zk::http::RequestParser& parser, std::string_view input, std::size_t chunk,
                 boost::beast::error_code& ec) {
  std::size_t used = 0;
  std::size_t delivered = std::min(chunk, input.size());
  while (!parser.is_done()) {
    used += parser.put(boost::asio::buffer(input.data() + used, delivered - used), ec);
    if (ec != bhttp::error::need_more) break;
    ec = {};
    if (delivered == input.size()) break;  // the client sent nothing more
    delivered = std::min(delivered + chunk, input.size());
  }
  return used;
}

void CheckRequest(const zk::http::BeastRequest& message) {
  const std::string target(message.target());
  const zk::http::Request request = zk::http::to_request_head(message);
  Check(message.body().size() <= zk::http::kBodyLimit);
  Check(request.target == target);
  const bool has_query = target.find('?') != std::string::npos;
  Check(request.path + (has_query ? "?" + request.query : "") == target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 64 + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!input.empty()) {
    zk::http::RequestParser parser;
    zk::http::limit_request(parser, zk::http::kBodyLimit);
    boost::beast::error_code ec;
    input.remove_prefix(Feed(parser, input, chunk, ec));
    if (ec) {
      Check(zk::http::read_error_reply(ec).has_value());
      return 0;
    }
    if (!parser.is_done()) {
      parser.put_eof(ec);  // the client closed mid-request: nobody to answer
      if (!parser.is_done()) {
        Check(ec && !zk::http::read_error_reply(ec).has_value());
        return 0;
      }
    }
    const bool keep_alive = parser.keep_alive();
    CheckRequest(parser.get());
    if (!keep_alive) return 0;
  }
  return 0;
}
