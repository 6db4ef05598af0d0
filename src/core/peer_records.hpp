// Records of the operator API token, the menu back-end and the wallet (Pekko) API that clients,
// handlers and process-wide values share.
#pragma once

#include <map>
#include <string>

#include "core/record.hpp"

namespace zk {

// The operator API's token reply. "expires_in" must be a JSON string; it is never consulted.
struct AccessTokenJSON {
  std::string AccessToken;
  std::string Scope;
  std::string TokenType;
  std::string ExpiresIn;

  bool operator==(const AccessTokenJSON&) const = default;
};
ZK_RECORD(AccessTokenJSON, ZK_OMITEMPTY(AccessToken, "access_token"), ZK_OMITEMPTY(Scope, "scope"),
          ZK_OMITEMPTY(TokenType, "token_type"), ZK_OMITEMPTY(ExpiresIn, "expires_in"));

// The cached operator token (glCurrent); all members empty means "no token".
struct CurrentOperation {
  AccessTokenJSON AccessToken;
};
ZK_RECORD(CurrentOperation, ZK_FIELD(AccessToken, "access_token"));

// Which menu items the monitoring back-end enables; a flag missing from the reply reads as false.
// The field names are also the menu keys the pages ask about.
struct MenuJSON {
  bool ZerovaPayment = false;
  bool ZerovaCharge = false;
  bool ZerovaNewNumber = false;
  bool ZerovaSimRestore = false;
  bool ZerovaDataPackage = false;
  bool ZerovaOther = false;
  bool ZerovaPackageUpsell = false;
  bool ZerovaViewPuk = false;
  bool DalboInternetPayment = false;
  bool DalboInternetCharge = false;
  bool TivexaPackageExtend = false;
  bool TivexaChargeAccount = false;
  bool TivexaLeasingPayment = false;
  bool KV90Charge = false;
  bool KV90NewNumber = false;

  bool operator==(const MenuJSON&) const = default;
};
ZK_RECORD(MenuJSON, ZK_FIELD(ZerovaPayment, "zerova_payment"),
          ZK_FIELD(ZerovaCharge, "zerova_charge"), ZK_FIELD(ZerovaNewNumber, "zerova_new_number"),
          ZK_FIELD(ZerovaSimRestore, "zerova_sim_restore"),
          ZK_FIELD(ZerovaDataPackage, "zerova_data_package"), ZK_FIELD(ZerovaOther, "zerova_other"),
          ZK_FIELD(ZerovaPackageUpsell, "zerova_package_upsell"),
          ZK_FIELD(ZerovaViewPuk, "zerova_view_puk"),
          ZK_FIELD(DalboInternetPayment, "dalbo_internet_payment"),
          ZK_FIELD(DalboInternetCharge, "dalbo_internet_charge"),
          ZK_FIELD(TivexaPackageExtend, "tivexa_package_extend"),
          ZK_FIELD(TivexaChargeAccount, "tivexa_charge_account"),
          ZK_FIELD(TivexaLeasingPayment, "tivexa_leasing_payment"),
          ZK_FIELD(KV90Charge, "kv90_charge"), ZK_FIELD(KV90NewNumber, "kv90_new_number"));

// The menu back-end's reply; status_code is not examined.
struct MenuReqJSON {
  std::string StatusCode;
  MenuJSON Ret;
};
ZK_RECORD(MenuReqJSON, ZK_FIELD(StatusCode, "status_code"), ZK_FIELD(Ret, "ret"));

// A wallet payment request.
struct GetPekkoRequest {
  std::string SuccessUrl;
  std::string FailureUrl;
  std::string OrderId;
  std::string MerchantId;
  float Amount = 0;
  std::string Notes;
  std::string Authorization;
  std::string RequestId;
  std::string Id;
};
ZK_RECORD(GetPekkoRequest, ZK_FIELD(SuccessUrl, "successUrl"), ZK_FIELD(FailureUrl, "failureUrl"),
          ZK_FIELD(OrderId, "orderId"), ZK_FIELD(MerchantId, "merchantId"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Notes, "notes"),
          ZK_FIELD(Authorization, "authorization"), ZK_OMITEMPTY(RequestId, "requestId"),
          ZK_OMITEMPTY(Id, "id"));

// The wallet's reply to a payment request and to a status query.
struct GetPekkoResponse {
  int StatusCode = 0;
  std::string Message;
  std::map<std::string, Json> Data;
  std::string Type;
  std::string Id;
};
ZK_RECORD(GetPekkoResponse, ZK_OMITEMPTY(StatusCode, "statusCode"),
          ZK_OMITEMPTY(Message, "message"), ZK_OMITEMPTY(Data, "data"), ZK_OMITEMPTY(Type, "type"),
          ZK_OMITEMPTY(Id, "id"));

// The page's status-poll request.
struct CheckPekkoReqJSON {
  std::string RequestId;
  std::string Id;
};
ZK_RECORD(CheckPekkoReqJSON, ZK_OMITEMPTY(RequestId, "requestId"), ZK_OMITEMPTY(Id, "id"));

}  // namespace zk
