// Receipt printing (the page's rendered receipt as one image line) and the VAT-payer lookup that
// puts a company's registered name on the receipt.
#pragma once

#include <optional>
#include <string>

#include "core/record.hpp"
#include "http/context.hpp"

namespace zk {

struct BaseGetRecieptJSON {
  std::string Data;     // the receipt picture: its PNG bytes as upper-case hexadecimal
  std::string DbRefNo;  // becomes the document name
};
ZK_RECORD(BaseGetRecieptJSON, ZK_FIELD(Data, "data"), ZK_FIELD(DbRefNo, "db_ref_no"));

// The page's lookup request, and the operator command built from it.
struct ZerovaGetCorpVatNameReqJSON {
  std::string Cmd;
  std::string Vatregno;
};
ZK_RECORD(ZerovaGetCorpVatNameReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Vatregno, "vatregno"));

struct ZerovaCorpVatNameResultJSON {
  bool Found = false;  // the number is registered
  bool ReceiptFound = false;
  std::string VatPayerRegisterDate;
  bool CityPayer = false;
  bool VatPayer = false;
  std::string LastReceiptDate;
  std::string Name;  // the registered company name
};
ZK_RECORD(ZerovaCorpVatNameResultJSON, ZK_FIELD(Found, "found"),
          ZK_FIELD(ReceiptFound, "receiptFound"),
          ZK_FIELD(VatPayerRegisterDate, "vatPayerRegisterDate"), ZK_FIELD(CityPayer, "cityPayer"),
          ZK_FIELD(VatPayer, "vatPayer"), ZK_FIELD(LastReceiptDate, "lastReceiptDate"),
          ZK_FIELD(Name, "name"));

struct ZerovaGetCorpVatNameRespJSON {
  std::string Code;  // "000" = success
  std::optional<ZerovaCorpVatNameResultJSON> Result;
};
ZK_RECORD(ZerovaGetCorpVatNameRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Result, "result"));

void ajaxPrintRecieptView(http::Context& c);
void ajaxCheckVatNameView(http::Context& c);

}  // namespace zk
