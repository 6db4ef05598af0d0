// The operator API: the token and its Basic credential, every command with the data the pages
// need, the VAT receipt of a payment, and the free-number search.
#include <gtest/gtest.h>

#include <set>

#include "sim_fixture.hpp"

namespace zk::sim {
namespace {

using Operator = SimTest;

// Time is passed in, so the limits can be tested exactly. A token is valid up to but not including
// its 60th second; the second one, issued at 30, still holds at 89. After expire_all it fails at
// 31, well inside its lifetime, so only the expiry can be the cause.
TEST(TokenStore, TokensLastTheirLifetimeUntilExpiredTogether) {
  TokenStore tokens(std::chrono::seconds(60));
  const TokenStore::TimePoint t0{};
  const std::string first = tokens.issue(t0);
  EXPECT_TRUE(tokens.valid(first, t0 + std::chrono::seconds(59)));
  EXPECT_FALSE(tokens.valid(first, t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(tokens.valid("", t0));
  const std::string second = tokens.issue(t0 + std::chrono::seconds(30));
  EXPECT_NE(first, second);
  EXPECT_TRUE(tokens.valid(second, t0 + std::chrono::seconds(89)));
  tokens.expire_all();
  EXPECT_FALSE(tokens.valid(second, t0 + std::chrono::seconds(31)));
}

TEST_F(Operator, TokenOnlyForTheConfiguredCredential) {
  const Json token = json(send("POST", "operator", "/", "", {{"Authorization", kBasicCredential}}));
  EXPECT_EQ(token["token_type"], "Bearer");
  EXPECT_EQ(token["expires_in"], "3600");  // a string, as the kiosk's record requires
  EXPECT_EQ(token["access_token"].get<std::string>().size(), 32u);
  // Each request gets a new token. The local variable hides the fixture's method of the same name,
  // hence this->.
  EXPECT_NE(this->token(), token["access_token"]);

  // A refusal is a 401 whose JSON body has no access_token member, so a caller that looks only at
  // the body cannot take it for success.
  for (const char* wrong : {"Basic a2lvc2s6d3Jvbmc=", "Basic ", "basic a2lvc2s6c2ltLXNlY3JldA"}) {
    const auto refused = send("POST", "operator", "/", "", {{"Authorization", wrong}});
    EXPECT_EQ(refused.code, 401) << wrong;
    EXPECT_FALSE(json(refused).contains("access_token"));
  }
}

TEST_F(Operator, CommandsNeedAValidBearerToken) {
  const Json info = {{"cmd", "info"}, {"prodno", "88110001"}, {"id", "1"}};
  const auto without = send("POST", "operator", "/", info.dump());
  EXPECT_EQ(without.code, 401);
  // The refusal is also in the body, where the code is a string like the other command answers'
  // codes.
  EXPECT_EQ(json(without)["code"], "401");
  EXPECT_EQ(operator_raw(info, "not-issued").code, 401);
  const std::string good = token();
  EXPECT_EQ(operator_raw(info, good).code, 200);
  // The scheme name is matched without regard to case, so "bearer" works like "Bearer".
  EXPECT_EQ(send("POST", "operator", "/", info.dump(), {{"Authorization", "bearer " + good}}).code,
            200);

  // Expiring ends tokens already handed out, but new ones work at once, so a client can recover by
  // asking for a token again. The assertion stops the test here because the next checks mean
  // nothing if the expiry failed.
  ASSERT_EQ(control("POST", "/tokens/expire").code, 200);
  EXPECT_EQ(operator_raw(info, good).code, 401);
  EXPECT_EQ(operator_raw(info, token()).code, 200);
}

// Both requests carry a valid token, so the refusal comes from the command itself. An unknown
// command is HTTP 400 with "404" as the code in the body; the two numbers are not meant to agree.
TEST_F(Operator, UnknownAndMalformedCommandsAreRefused) {
  const std::string good = token();
  const auto unknown = operator_raw({{"cmd", "transfer"}}, good);
  EXPECT_EQ(unknown.code, 400);
  EXPECT_EQ(json(unknown)["code"], "404");
  EXPECT_EQ(send("POST", "operator", "/", "{\"cmd\":", {{"Authorization", "Bearer " + good}}).code,
            400);
}

// Each command with a request the pages send and one member of the answer they read.
TEST_F(Operator, EveryCommandAnswersWhatThePagesRead) {
  // The pointer is a JSON pointer into the answer, in which a number picks an array element from
  // zero: "/products/2/prod_cd" is the code of the third product.
  struct Case {
    Json request;
    const char* pointer;
    Json expected;
  };
  // The comparison covers the type as well as the value: the invoice total is the number 45600
  // while total_amount is the string "5000", and swapping one for the other fails the row.
  const Case cases[] = {
      {{{"cmd", "info"}, {"prodno", "88110001"}}, "/info/billtype", "postpaid"},
      {{{"cmd", "invoice"}, {"msisdn", "88110001"}}, "/invoice/total", 45600},
      {{{"cmd", "pay"}, {"msisdn", "88110001"}, {"amount", "45600"}}, "/vatresult", "000"},
      {{{"cmd", "card"}, {"msisdn", "85110001"}}, "/product", "Урьдчилсан Энгийн"},
      {{{"cmd", "charge"}, {"msisdn", "85110001"}, {"amount", "5000"}}, "/total_amount", "5000"},
      {{{"cmd", "dealer-check"}, {"msisdn", "85110003"}}, "/status", "ACTIVE"},
      {{{"cmd", "dealer-charge"}, {"msisdn", "85110003"}, {"amount", "50000"}}, "/code", "000"},
      {{{"cmd", "get-sso-url"}}, "/emongolia/status", "pending"},
      {{{"cmd", "get-sso-result"}, {"state", "s1"}},
       "/emongolia/data/1/services/WS100101_getCitizenIDCardInfo/response/regnum",
       "УБ90010112"},
      {{{"cmd", "cloudsign"}, {"msisdn", "88110001"}}, "/code", "000"},
      {{{"cmd", "check-xyp-confirm"}, {"regnum", "УБ90010112"}}, "/code", "000"},
      {{{"cmd", "check-xyp-confirm"}, {"regnum", "УБ95050505"}}, "/code", "001"},
      {{{"cmd", "upd-xyp-confirm"}, {"regnum", "УБ95050505"}}, "/code", "000"},
      {{{"cmd", "send-otp"}, {"msisdn", "88110001"}}, "/code", "000"},
      {{{"cmd", "check-otp"}, {"msisdn", "88110001"}, {"otp", "1234"}}, "/code", "000"},
      {{{"cmd", "check-otp"}, {"msisdn", "88110001"}, {"otp", "0000"}},
       "/msg",
       "OTP код буруу байна."},
      {{{"cmd", "check-msisdn-user"}, {"msisdn", "88110003"}}, "/code", "002"},
      {{{"cmd", "pukcode"}, {"msisdn", "88110001"}}, "/puk", "38492011"},
      {{{"cmd", "get-simchange-price"}, {"msisdn", "88110001"}}, "/amount", "5000"},
      {{{"cmd", "restoresim"}, {"msisdn", "88110001"}, {"amount", "5000"}}, "/has_txn", true},
      {{{"cmd", "newnumber-promocode"}, {"code", "PROMO24"}}, "/result/offeredNumber", "85117788"},
      {{{"cmd", "newnumber-msisdncheck"}, {"msisdn", "85117788"}}, "/code", "000"},
      {{{"cmd", "check-user-debt"}, {"regno", "УБ80080808"}}, "/code", "005"},
      {{{"cmd", "newnumber-products"}, {"prodtype", "ps"}}, "/products/2/prod_cd", "58"},
      {{{"cmd", "newnumber-cards"}, {"prodcd", "1331249"}}, "/cards/0/card_group", "tourist"},
      {{{"cmd", "get-msisdn-reg-price"}, {"msisdn", "88008800"}}, "/amount", "150000"},
      {{{"cmd", "check-sim"}, {"simno", "8997601231000000011"}}, "/imsi", "428990123456011"},
      {{{"cmd", "xyp"}, {"regno", "УБ90010112"}}, "/xypinfo/firstname", "Бат"},
      {{{"cmd", "newnumber"}, {"msisdn", "88008800"}, {"numberfee", "150000"}},
       "/total_amount",
       "150000"},
      {{{"cmd", "newnumber-get-tournum"}}, "/msisdn", "85994411"},
      {{{"cmd", "get-upsell-prod"}, {"msisdn", "88110001"}}, "/prods/0/diff-deposit", "20000"},
      {{{"cmd", "upsell"}, {"msisdn", "88110001"}, {"amount", "20000"}, {"entrno", "3001245"}},
       "/entrno",
       "3001245"},
      {{{"cmd", "get-data-package"}, {"msisdn", "85110001"}},
       "/Packages/0/Packages/0/amount",
       3000},
      {{{"cmd", "data-package"}, {"msisdn", "85110001"}, {"amount", "3000"}}, "/code", "000"},
      {{{"cmd", "get-corp-vatname"}, {"vatregno", "5317878"}}, "/result/name", "Номин Трейд ХХК"},
      {{{"cmd", "get-corp-vatname"}, {"vatregno", "1"}}, "/result/found", false},
      {{{"cmd", "tivexa-check"}, {"search", "88119900"}, {"searchType", "C"}},
       "/tivexa/cardNo",
       "10203040"},
      {{{"cmd", "tivexa-get-mainpackage"}}, "/productlist/1/orderByNo", "10"},
      {{{"cmd", "tivexa-get-package-prices"}, {"pkgid", "TV-MOVIE"}}, "/pricelist/1/price", 17700},
      {{{"cmd", "tivexa-package"}, {"cardno", "10203040"}, {"amount", "9900"}}, "/code", "000"},
      {{{"cmd", "tivexa-charge"}, {"cardno", "10203040"}, {"amount", "5000"}}, "/code", "000"},
      {{{"cmd", "tivexa-leasing"}, {"cardno", "10203040"}, {"amount", "15000"}}, "/code", "000"},
      {{{"cmd", "check-coupon"}, {"msisdn", "77080808"}, {"couponcode", "KV90GIFT"}},
       "/msisdn",
       "77080808"},
      {{{"cmd", "search-lumivo"}, {"prodno", "50112233"}}, "/subids/0/amount", 27900},
  };
  std::set<std::string> commands;
  for (const auto& [request, pointer, expected] : cases) {
    Json with_id = request;
    with_id["id"] = "20240517101010";
    const Json reply = operator_command(with_id);
    // A path that is not in the answer yields null, which equals none of the expected values, so a
    // missing member fails like a wrong one and the whole reply is printed.
    EXPECT_EQ(reply.value(Json::json_pointer(pointer), Json()), expected)
        << request.dump() << " -> " << reply.dump();
    // An answer may leave out the id, in which case the default passes; one that has an id must
    // return the one sent.
    EXPECT_EQ(reply.value("id", "20240517101010"), "20240517101010") << request.dump();
    commands.insert(request["cmd"].get<std::string>());
  }
  // The set counts a command once however many rows it has, such as the two for check-otp. The
  // next line compares with the committed data, so a command added there without a row here fails
  // the test; this count then has to be raised too.
  EXPECT_EQ(commands.size(), 41u);
  EXPECT_EQ(commands.size(), committed_data().operator_api["commands"].size());
}

// One number for each combination of bill type, status and main product the data offers here. The
// status is compared as a number, the other members as strings.
TEST_F(Operator, SubscribersOfEveryBillTypeAndStatus) {
  struct Case {
    const char* number;
    const char* billtype;
    int status;
    const char* prodmain;
  };
  const Case cases[] = {
      {"88110001", "postpaid", 11, "zerova"}, {"88110002", "hybrid", 15, "zerova"},
      {"88110003", "postpaid", 2, "zerova"},  {"85110001", "prepaid", 1, "zerova"},
      {"85110002", "prepaid", 5, "zerova"},   {"77080001", "prepaid", 1, "kv90"},
      {"88990001", "postpaid", 11, "dalbo"},  {"88990002", "prepaid", 1, "dalbo"},
  };
  for (const auto& [number, billtype, status, prodmain] : cases) {
    const Json info = operator_command({{"cmd", "info"}, {"prodno", number}, {"id", "1"}});
    EXPECT_EQ(info["code"], "000") << number;
    EXPECT_EQ(info["info"]["prodno"], number);
    EXPECT_EQ(info["info"]["billtype"], billtype) << number;
    EXPECT_EQ(info["info"]["status"], status) << number;
    EXPECT_EQ(info["info"]["prodmain"], prodmain) << number;
  }
  EXPECT_EQ(operator_command({{"cmd", "info"}, {"prodno", "85990001"}})["info"]["prodid"],
            "1331249");  // the tourist offer's product
  const Json unknown = operator_command({{"cmd", "info"}, {"prodno", "80000000"}});
  EXPECT_EQ(unknown["code"], "010");
  // Even for an unknown number "info" is an object, so a reader can look up members in it without
  // first checking the code.
  EXPECT_TRUE(unknown["info"].is_object());
}

// The amounts of all lines, headings included, must add up to the total, so a heading that
// repeated the sum of its lines would count twice and fail.
TEST_F(Operator, InvoicesHaveHeadingsAndDetailLinesThatAddUp) {
  const Json invoice = operator_command({{"cmd", "invoice"}, {"msisdn", "88110001"}})["invoice"];
  long long sum = 0;
  int headings = 0;
  for (const auto& line : invoice["detail"]) {
    if (line.value("header", "") == "Yes") ++headings;
    // The default lets a line without an amount count as zero. It also sets the type that is read,
    // so 0LL keeps the sum in long long.
    sum += line.value("amount", 0LL);
  }
  EXPECT_EQ(headings, 2);
  EXPECT_EQ(sum, invoice["total"].get<long long>());
  EXPECT_EQ(invoice["invoicedate"].get<std::string>().size(), 6u);
}

TEST_F(Operator, TopUpCardsFillBothTabsAndDealersAreTold) {
  const Json cards = operator_command({{"cmd", "card"}, {"msisdn", "85110001"}})["cards"];
  int with_days = 0;
  // The comparison is a bool, which adds 1 for a card with days and 0 for the others.
  for (const auto& card : cards) with_days += card["isdays"] == "Y";
  EXPECT_GT(with_days, 8);  // more than one carousel page
  // The size is unsigned, so it is cast before the subtraction; otherwise a negative difference
  // would wrap to a large positive number and pass.
  EXPECT_GT(static_cast<int>(cards.size()) - with_days, 0);
  EXPECT_EQ(operator_command({{"cmd", "dealer-check"}, {"msisdn", "85110004"}})["status"],
            "INACTIVE");
  // The number that dealer-check reports as INACTIVE is not offered top-up cards: the card command
  // answers with a code of its own.
  EXPECT_EQ(operator_command({{"cmd", "card"}, {"msisdn", "85110004"}})["code"], "030");
}

TEST_F(Operator, PaymentsCarryAVatReceiptForTheAmount) {
  const Json paid = operator_command({{"cmd", "pay"},
                                      {"msisdn", "88110001"},
                                      {"amount", "45600"},
                                      {"vattype", "C"},
                                      {"vatregno", "5317878"},
                                      {"id", "20240517101010"}});
  EXPECT_EQ(paid["code"], "000");
  EXPECT_EQ(paid["total_amount"], "45600");
  const Json& vat = paid["vatresponse"];
  EXPECT_EQ(vat["amount"], "45600.00");
  // The tax is contained in the amount, at 10 percent of the net price: 45600 / 11 = 4145.45 and
  // 45600 / 1.1 = 41454.55, which again add up to 45600.00.
  EXPECT_EQ(vat["vat"], "4145.45");
  EXPECT_EQ(vat["novat_amount"], "41454.55");
  EXPECT_EQ(vat["customerNo"], "5317878");
  EXPECT_EQ(vat["success"], true);
  for (const char* key : {"billId", "lottery", "qrData", "date", "posNo", "registerNo"})
    EXPECT_FALSE(vat.value(key, "").empty()) << key;
  // Must hold before the element is read, so this asserts instead of expecting.
  ASSERT_EQ(vat["stocks"].size(), 1u);
  EXPECT_EQ(vat["stocks"][0]["totalAmount"], "45600.00");

  // The receipt is for 150000 + 5000 = 155000; a fee that is not a number, here "x", adds nothing.
  const Json number = operator_command({{"cmd", "newnumber"},
                                        {"numberfee", "150000"},
                                        {"prod_installfee", "5000"},
                                        {"card_depositfee", "x"}});
  EXPECT_EQ(number["vatresponse"]["amount"], "155000.00");  // the fees, when there is no amount
}

// The address must point back at this simulator's own operator listener, whatever port it got.
// That is asserted before the page is fetched, so that the test never requests some other host.
TEST_F(Operator, LoginAddressLeadsToAPageOfTheOperator) {
  const Json sso = operator_command({{"cmd", "get-sso-url"}, {"id", "1"}})["emongolia"];
  const std::string url = sso["url"];
  ASSERT_TRUE(url.starts_with(sim->url("operator") + "/sso/login?state=")) << url;
  // The state in the address is the one returned beside it, so the login page and the caller refer
  // to the same login.
  EXPECT_NE(url.find(sso["state"].get<std::string>()), std::string::npos);
  // A plain GET without a token, as a browser would send it.
  const auto page = client.send(http::ClientRequest("GET", url));
  EXPECT_EQ(page.code, 200);
  EXPECT_NE(page.body.find("e-Mongolia"), std::string::npos);
}

// Unlike the commands, the search takes form fields instead of JSON and needs no bearer token. The
// number field is the pattern and wishtype picks the list, as in search_numbers.
TEST_F(Operator, NumberSearchIsAFormPostAtTheSearchAddress) {
  // The kiosk posts to ".../zerova/"; the trailing slash is redirected with the body kept.
  const auto reply = send("POST", "operator", "/zerova/",
                          "site=zv&type=number&action=numsearch_new&number=88******"
                          "&prefix=8010&wishtype=premium&ptype=basic&page=2",
                          {{"Content-Type", "application/x-www-form-urlencoded"}});
  const Json found = json(reply);
  // The form sends no id, yet the answer has one of 14 characters.
  EXPECT_EQ(found["id"].get<std::string>().size(), 14u);
  EXPECT_EQ(found["pagesize"], 30);
  // Page 2 has rows only if more than one page of 30 matches, so the data must keep more than 30
  // premium numbers starting with 88. The first row is then (2-1)*30+1 = 31.
  EXPECT_GT(found["cnt"].get<int>(), 30);
  EXPECT_EQ(found["nums"][0]["RWNUM"], "31");
  for (const auto& n : found["nums"]) EXPECT_TRUE(n["MIN"].get<std::string>().starts_with("88"));
  const Json entry = journal("?command=number-search").back();
  // The journal's last search entry has the path without the slash, so it is the redirected
  // request that was answered.
  EXPECT_EQ(entry["path"], "/zerova");
  EXPECT_FALSE(entry["headers"].contains("authorization"));
  const auto none = send("POST", "operator", "/zerova", "number=1234&wishtype=premium");
  // When nothing matches, here because the pattern is too short, "nums" is left out instead of
  // being sent as an empty array.
  EXPECT_FALSE(json(none).contains("nums"));
}

}  // namespace
}  // namespace zk::sim
