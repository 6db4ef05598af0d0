// Records of the identity services the operator brokers (state e-service login, registry consent,
// one-time codes, cloud signature) and of the page's wallet payment request.
#pragma once

#include <string>

#include "core/record.hpp"

namespace zk {

struct ZerovaSSOReqJSON {
  std::string Cmd;
  std::string State;  // the login's state token
  std::string Id;
};
ZK_RECORD(ZerovaSSOReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_OMITEMPTY(State, "state"), ZK_FIELD(Id, "id"));

struct XypSSoUrlJSON {
  std::string State;
  std::string Url;  // where the page opens the login window
  std::string Status;
};
ZK_RECORD(XypSSoUrlJSON, ZK_FIELD(State, "state"), ZK_FIELD(Url, "url"),
          ZK_FIELD(Status, "status"));

struct XypSSoUrlResp {
  std::string Code;
  std::string Msg;
  std::string Id;
  XypSSoUrlJSON Emongolia;
};
ZK_RECORD(XypSSoUrlResp, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Emongolia, "emongolia"));

// The login result; the citizen data inside "emongolia" is the page's to read.
struct ZerovaSSORespJSON {
  std::string Code;
  std::string Id;
  Json Emongolia;
  std::string Msg;
};
ZK_RECORD(ZerovaSSORespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Emongolia, "emongolia"), ZK_OMITEMPTY(Msg, "msg"));

struct ZerovaGSignReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Regnum;
  std::string Reason;
  std::string Id;
};
ZK_RECORD(ZerovaGSignReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_OMITEMPTY(Msisdn, "msisdn"),
          ZK_OMITEMPTY(Regnum, "regnum"), ZK_OMITEMPTY(Reason, "reason"), ZK_FIELD(Id, "id"));

// The registry consent check and update.
struct XypReqJSON {
  std::string Cmd;
  std::string Id;
  std::string Regnum;
  std::string Reason;
  std::string Descr;
  std::string PassPic;
  std::string Firstname;
  std::string Lastname;
};
ZK_RECORD(XypReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Id, "id"), ZK_FIELD(Regnum, "regnum"),
          ZK_OMITEMPTY(Reason, "reason"), ZK_OMITEMPTY(Descr, "descr"),
          ZK_OMITEMPTY(PassPic, "pass_pic"), ZK_OMITEMPTY(Firstname, "firstname"),
          ZK_OMITEMPTY(Lastname, "lastname"));

struct ZerovaOTPReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaOTPReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Id, "id"));

struct ZerovaCheckOTPReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Otp;
  std::string Id;
};
ZK_RECORD(ZerovaCheckOTPReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Otp, "otp"), ZK_FIELD(Id, "id"));

// The answer of the one-time-code and consent commands.
struct ZerovaOTPRespJSON {
  std::string Code;
  std::string Id;
  std::string Msg;
};
ZK_RECORD(ZerovaOTPRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Id, "id"), ZK_FIELD(Msg, "msg"));

// The page's wallet payment request.
struct ZerovaSendPaymentData {
  std::string Amount;
  std::string Msisdn;
};
ZK_RECORD(ZerovaSendPaymentData, ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(Msisdn, "msisdn"));

}  // namespace zk
