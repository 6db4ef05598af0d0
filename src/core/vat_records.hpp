// The VAT receipt data of an operator payment answer ("vatresponse" beside "vatresult"). The
// operator fills the tax members; the charge endpoints add the kiosk's own and the card sale, and
// the page lays the receipt out from the result.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"

namespace zk {

// One receipt line of "stocks".
struct ZerovaStockJSON {
  // Amounts and quantities are text, like the rest of the line, so nothing here parses or rounds
  // them; code that calculates with them has to convert them itself.
  std::string UnitePrice;
  std::string CityTax;
  std::string TotalAmount;
  std::string Code;
  std::string Qty;
  std::string Name;
  std::string Vat;
  std::string MeasureUnit;
  std::string BarCode;
};
// The quoted names are the JSON keys and need not match the member names in style or spelling.
// Keep "unitePrice" as it stands: renaming a member is a local change, renaming a key changes the
// data exchanged.
ZK_RECORD(ZerovaStockJSON, ZK_OMITEMPTY(UnitePrice, "unitePrice"), ZK_OMITEMPTY(CityTax, "cityTax"),
          ZK_OMITEMPTY(TotalAmount, "totalAmount"), ZK_OMITEMPTY(Code, "code"),
          ZK_OMITEMPTY(Qty, "qty"), ZK_OMITEMPTY(Name, "name"), ZK_OMITEMPTY(Vat, "vat"),
          ZK_OMITEMPTY(MeasureUnit, "measureUnit"), ZK_OMITEMPTY(BarCode, "barCode"));

// One flat record for what several sources fill in. Each member needs its entry in the ZK_RECORD
// list below, which follows the same order; a member added here alone has no JSON key. Some names
// also occur in ZerovaStockJSON, where they belong to a single receipt line, while here they
// belong to the whole answer.
struct VatResponseJSON {
  std::string Date;
  std::string Password;
  std::string Amount;
  std::string BillIdSuffix;
  std::string DistrictCode;
  std::string BillType;
  std::string Vat;
  std::string TotalAmount;
  std::string NovatAmount;
  std::string CashAmount;
  std::string Lottery;
  std::string PosNo;
  std::string BonviAmt;
  std::string BonviAfter;
  std::string BonviBefore;
  std::string LumivoTv;
  std::string RegisterNo;
  std::string CityTax;
  std::string QrData;
  std::string MacAddress;
  std::string NonCashAmount;
  std::string MerchantId;
  // The only member that is neither text nor a list. It starts as false, so a record that nobody
  // filled in does not read as a success.
  bool Success = false;
  std::string BillId;
  std::string InvoiceId;
  std::string CustomerNo;
  std::string TaxType;
  std::string InternalCode;
  // Each element uses the key list of ZerovaStockJSON above, so its keys differ from this record's
  // in places.
  std::vector<ZerovaStockJSON> Stocks;
  std::vector<HlvResponseJSON> BankTransactions;
  std::string PhoneNo;
  std::string ServiceName;
  std::string Entrno;
  std::string InstallFee;
  std::string DepositFee;
  std::string KioskName;
  std::string Code;
};
// Key styles are mixed and have to be copied exactly: TotalAmount is "total_amount" here but
// "totalAmount" in a stock line, and CashAmount is "cashAmount" beside "novat_amount". Success is
// the one entry listed with ZK_FIELD instead of ZK_OMITEMPTY.
ZK_RECORD(VatResponseJSON, ZK_OMITEMPTY(Date, "date"), ZK_OMITEMPTY(Password, "password"),
          ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(BillIdSuffix, "billIdSuffix"),
          ZK_OMITEMPTY(DistrictCode, "districtCode"), ZK_OMITEMPTY(BillType, "billType"),
          ZK_OMITEMPTY(Vat, "vat"), ZK_OMITEMPTY(TotalAmount, "total_amount"),
          ZK_OMITEMPTY(NovatAmount, "novat_amount"), ZK_OMITEMPTY(CashAmount, "cashAmount"),
          ZK_OMITEMPTY(Lottery, "lottery"), ZK_OMITEMPTY(PosNo, "posNo"),
          ZK_OMITEMPTY(BonviAmt, "bonvi_amt"), ZK_OMITEMPTY(BonviAfter, "bonvi_after"),
          ZK_OMITEMPTY(BonviBefore, "bonvi_before"), ZK_OMITEMPTY(LumivoTv, "lumivo_tv"),
          ZK_OMITEMPTY(RegisterNo, "registerNo"), ZK_OMITEMPTY(CityTax, "cityTax"),
          ZK_OMITEMPTY(QrData, "qrData"), ZK_OMITEMPTY(MacAddress, "macAddress"),
          ZK_OMITEMPTY(NonCashAmount, "nonCashAmount"), ZK_OMITEMPTY(MerchantId, "merchantId"),
          ZK_FIELD(Success, "success"), ZK_OMITEMPTY(BillId, "billId"),
          ZK_OMITEMPTY(InvoiceId, "invoiceId"), ZK_OMITEMPTY(CustomerNo, "customerNo"),
          ZK_OMITEMPTY(TaxType, "taxType"), ZK_OMITEMPTY(InternalCode, "internalCode"),
          ZK_OMITEMPTY(Stocks, "stocks"), ZK_OMITEMPTY(BankTransactions, "bankTransactions"),
          ZK_OMITEMPTY(PhoneNo, "phone_no"), ZK_OMITEMPTY(ServiceName, "service_name"),
          ZK_OMITEMPTY(Entrno, "entrno"), ZK_OMITEMPTY(InstallFee, "install_fee"),
          ZK_OMITEMPTY(DepositFee, "deposit_fee"), ZK_OMITEMPTY(KioskName, "kiosk_name"),
          ZK_OMITEMPTY(Code, "code"));

}  // namespace zk
