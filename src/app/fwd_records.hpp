// The management command of POST /fwd and its one answer envelope.
#pragma once

#include <string>

#include "core/record.hpp"

namespace zk {

struct FwdReqJSON {
  std::string ServiceName;
  Json ServiceParams;
};
ZK_RECORD(FwdReqJSON, ZK_FIELD(ServiceName, "service_name"),
          ZK_FIELD(ServiceParams, "service_params"));

// "response" always holds "fwd": "kiosk"; "msg" holds "error_code" and "error_msg" on failure.
struct FwdRespJSON {
  bool Status = false;
  Json Ret = Json::object();
  Json Msg = Json::object();
};
ZK_RECORD(FwdRespJSON, ZK_FIELD(Status, "status"), ZK_FIELD(Ret, "response"),
          ZK_OMITEMPTY(Msg, "msg"));

}  // namespace zk
