/*
 * Puts the page's request to the operator as an ownership check and hands it back only after the
 * answer "000".
 */
#include "zerova/owner_check.hpp"

#include "kiosk/endpoint.hpp"
#include "zerova/new_number_records.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {

std::optional<ZerovaCheckRestoreSimBaseReqJSON> ReadOwnedNumber(http::Context& c) {
  ZerovaCheckRestoreSimBaseReqJSON request;
  if (auto error = c.decode_json(request)) {
    AnswerBodyError(c, *error);
    return std::nullopt;
  }
  const ZerovaCheckMsisdnUserReqJSON check{"check-msisdn-user", request.Msisdn, request.Regno,
                                           request.Id};
  ZerovaCheckMsisdnUserRespJSON owner;
  if (!SendOperatorCommand(c, check, owner)) return std::nullopt;
  // The refusal goes out as the operator's answer, so a caller that gets nothing must write no
  // answer of its own.
  if (owner.Code != "000") {
    c.json(owner);
    return std::nullopt;
  }
  return request;
}

}  // namespace zk
