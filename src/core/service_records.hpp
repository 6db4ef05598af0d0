// The device service's command and reply records; the reply is also the page-facing answer of
// the device endpoints and the error form of every endpoint.
#pragma once

#include <cstdint>
#include <string>

#include "core/record.hpp"

namespace zk {

struct ServiceRequestJSON {
  std::string ServiceName;
  Json ServiceParams;  // null for commands without parameters
};
ZK_RECORD(ServiceRequestJSON, ZK_FIELD(ServiceName, "service_name"),
          ZK_FIELD(ServiceParams, "service_params"));

struct ServiceExceptionJSON {
  std::string ErrorCode;
  std::string ErrorMessage;
};
ZK_RECORD(ServiceExceptionJSON, ZK_OMITEMPTY(ErrorCode, "ErrorCode"),
          ZK_OMITEMPTY(ErrorMessage, "ErrorMessage"));

struct ServiceResponseDataJSON {
  bool RemoveCard = false;
  std::string DbRefNo;
  std::string BufferStr;
  std::int64_t BufferSize = 0;
  std::string BufferLength;
  std::string ResponseCode;
  std::string ResponseMsg;
  std::string SimNo;
  ServiceExceptionJSON Exception;
};
ZK_RECORD(ServiceResponseDataJSON, ZK_OMITEMPTY(RemoveCard, "remove_card"),
          ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_OMITEMPTY(BufferStr, "buffer_str"),
          ZK_OMITEMPTY(BufferSize, "buffer_size"), ZK_OMITEMPTY(BufferLength, "buffer_length"),
          ZK_OMITEMPTY(ResponseCode, "response_code"), ZK_OMITEMPTY(ResponseMsg, "response_msg"),
          ZK_OMITEMPTY(SimNo, "sim_no"), ZK_FIELD(Exception, "Exception"));

struct ServiceResponseJSON {
  bool Status = false;
  ServiceResponseDataJSON Response;
  Json Msg;  // free-form object from the device service
};
ZK_RECORD(ServiceResponseJSON, ZK_FIELD(Status, "status"), ZK_FIELD(Response, "response"),
          ZK_OMITEMPTY(Msg, "msg"));

}  // namespace zk
