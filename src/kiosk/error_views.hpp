// The kiosk's own page for a browser that opened a page the kiosk does not have (404) or could not
// make (500), or a page whose route answered JSON because a peer failed or refused: in the
// screen's language, with the coded message of that JSON, a home button and a countdown back to
// the start page, so that a dead link or a failed lookup never strands a customer. A request counts
// as a page navigation when its Accept header names text/html: browsers send that for the pages
// they open and the forms they post, while the pages' scripts ask the JSON endpoints for JSON;
// those keep their plain answers.
#pragma once

#include "http/context.hpp"

namespace zk {

bool IsPageNavigation(const http::Context& c);

// The router's error-answer handler: replaces a 404, 500 or JSON answer to a page navigation by
// the error page, keeping the status.
void kioskErrorPageView(http::Context& c);

}  // namespace zk
