#include "zerova/puk_code_views.hpp"

#include "core/app_error.hpp"
#include "peers/operator_client.hpp"
#include "zerova/owner_check.hpp"

namespace zk {

void zerovaPukCodeView(http::Context& c) {
  c.render("zerova/puk_code.html", Json::object());
}

// The code goes to the page and nowhere else: the operator's reply is kept out of the log.
void ajaxPukCodeView(http::Context& c) {
  const auto request = ReadOwnedNumber(c);
  if (!request) return;
  const ZerovaPukCodeReqJSON command{"pukcode", request->Msisdn, request->Id};
  ZerovaPukCodeRespJSON answer;
  if (auto error = SendRequestZerovaAPI(encode(command).dump(), answer, ReplyLog::Secret))
    return c.json(AppErrorToJSON(*error));
  c.json(answer);
}

}  // namespace zk
