// Every answer the server and the handlers' plumbing make on their own (errors, redirects). One
// place, so status, body text and content type never drift apart.
#pragma once

#include <string>

#include "http/message.hpp"

namespace zk::http {

// A plain-text answer; the body defaults to the status's reason phrase.
Response text_reply(int status, std::string body = {});

Response bad_request(std::string detail = {});   // 400
Response forbidden(std::string detail = {});     // 403
Response not_found();                            // 404
Response payload_too_large();                    // 413
Response server_error(std::string detail = {});  // 500
Response redirect_reply(int status, std::string location);
Response not_modified(std::string last_modified);  // 304

// "Not Found" for 404 and so on; "Unknown" for codes we never send.
std::string reason_phrase(int status);

}  // namespace zk::http
