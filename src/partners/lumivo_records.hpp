// Records of the IPTV bill payment: the subscriber search and the form carried between its pages.
// The payment itself goes through the operator's bill payment.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"

namespace zk {

struct LumivoSearchReqJSON {
  std::string Cmd;
  std::string Prodno;  // contract or administrator number
  std::string Id;
};
ZK_RECORD(LumivoSearchReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Prodno, "prodno"),
          ZK_FIELD(Id, "id"));

// One subscription under the searched number.
struct SubidLineJSON {
  std::string Subid;
  float Amount = 0;  // amount due
  std::string Package;
  std::string Name1;
  std::string Name2;
  std::string Title;
  std::string Addr;
  std::string Status;
};
ZK_RECORD(SubidLineJSON, ZK_OMITEMPTY(Subid, "subid"), ZK_OMITEMPTY(Amount, "amount"),
          ZK_OMITEMPTY(Package, "package"), ZK_OMITEMPTY(Name1, "name1"),
          ZK_OMITEMPTY(Name2, "name2"), ZK_OMITEMPTY(Title, "title"), ZK_OMITEMPTY(Addr, "addr"),
          ZK_OMITEMPTY(Status, "status"));

struct LumivoSearchRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Prodtype;
  std::vector<SubidLineJSON> Subids;
};
ZK_RECORD(LumivoSearchRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Prodtype, "prodtype"), ZK_OMITEMPTY(Subids, "subids"));

// The form the IPTV pages post to one another.
struct LumivoUnitFrom {
  std::string Phone;  // the number typed on the search page
  std::string Package;
  std::string DbRefNo;
  std::string ProdType;
  std::string Subid;
  std::string Amount;
};
ZK_RECORD(LumivoUnitFrom, ZK_FIELD(Phone, "phone"), ZK_FIELD(Package, "package"),
          ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(ProdType, "prod_type"), ZK_FIELD(Subid, "subid"),
          ZK_FIELD(Amount, "amount"));

}  // namespace zk
