/*
 * Builds whole Response values from a status and at most one string. The error helpers go through
 * text_reply, which sets the plain-text type; the redirect and the 304 bypass it, so they carry no
 * content type and an empty body.
 */
#include "http/replies.hpp"

namespace zk::http {

std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    default:
      // An error status sent through text_reply without a case above would show this word as its
      // body.
      return "Unknown";
  }
}

Response text_reply(int status, std::string body) {
  // An empty detail counts as none: bad_request("") answers "Bad Request".
  if (body.empty()) body = reason_phrase(status);
  // The values are positional and must follow the member order of Response. The final nullopt
  // makes payload() return the body.
  return Response{status, std::string(kTextPlain), {}, std::move(body), std::nullopt};
}

Response bad_request(std::string detail) {
  return text_reply(400, std::move(detail));
}
Response forbidden(std::string detail) {
  return text_reply(403, std::move(detail));
}
Response not_found() {
  return text_reply(404);
}
Response payload_too_large() {
  return text_reply(413);
}
Response server_error(std::string detail) {
  return text_reply(500, std::move(detail));
}

Response redirect_reply(int status, std::string location) {
  Response r;
  r.status = status;
  r.headers.add("Location", std::move(location));
  return r;
}

Response not_modified(std::string last_modified) {
  Response r;
  r.status = 304;
  r.headers.add("Last-Modified", std::move(last_modified));
  return r;
}

}  // namespace zk::http
