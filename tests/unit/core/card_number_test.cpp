#include "core/card_number.hpp"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(MaskPan, KeepsAtMostTheFirstSixAndLastFourPositions) {
  const struct {
    const char *reported, *stored;
  } cases[] = {
      {"4111111111111111", "411111******1111"},        // full PAN
      {"411111******1111", "411111******1111"},        // masked by the terminal
      {"************1111", "************1111"},        // last four only
      {"4111 1111 1111 1111", "4111 11** **** 1111"},  // grouped: separators are not positions
      {"4111-1111-1111-1111", "4111-11**-****-1111"},
      {"41111111******11", "411111********11"},        // too many leading digits shown
      {"4111****11111111", "4111********1111"},        // too many trailing digits shown
      {"4111111111111111111", "411111*********1111"},  // 19 digits
      {"5555555555554", "555555***5554"},              // 13 digits
      {"4111111111", "4111111111"},                    // ten positions: nothing in between
      {"", ""},
      {"4111XXXXXXXX1111", "4111XXXXXXXX1111"},  // other mask characters are kept
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPan(c.reported), c.stored) << c.reported;
}

TEST(MaskCardData, MasksPansAndDropsHolderNamesAtAnyDepth) {
  const struct {
    const char *body, *logged;
  } cases[] = {
      {R"({"status":true,"response":{"pan":"4111111111111111","card_holder_name":"BOLD/BAT",)"
       R"("rrn":"413700000001"}})",
       R"({"status":true,"response":{"pan":"411111******1111","rrn":"413700000001"}})"},
      {R"({"payment_lines":[{"response":{"pan":"5555 5555 5555 4444"}}]})",
       R"({"payment_lines":[{"response":{"pan":"5555 55** **** 4444"}}]})"},
      {R"({"card_holder_name":"BOLD/BAT"})", "{}"},
      // nothing to hide: the peer's own text
      {R"({ "pan" : "411111******1111", "msg":"Амжилттай" })",
       R"({ "pan" : "411111******1111", "msg":"Амжилттай" })"},
      // a number where the text belongs
      {R"({"pan":4111111111111111})", R"({"pan":"411111******1111"})"},
      // not JSON: card-number-long digit runs, printed with blanks or dashes too, and no holder
      {R"({"pan":"4111111111111111")", R"({"pan":"411111******1111")"},
      {R"({"response":{"pan":"4111 1111 1111 1111","card_holder_name" : "BOLD/BAT","rrn":"41)",
       R"({"response":{"pan":"4111 11** **** 1111","card_holder_name" : "","rrn":"41)"},
      {R"({"pan":"4111-1111-1111-1111","card_holder_name":"BOLD \"B\" BAT)",
       R"({"pan":"4111-11**-****-1111","card_holder_name":")"},
      {"rrn 413700000001 pan 5555555555554 id 41111111111111111111",
       "rrn 413700000001 pan 555555***5554 id 41111111111111111111"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCardData(c.body), c.logged) << c.body;
}

TEST(MaskCard, LeavesEverythingButTheCardNumberAndHolder) {
  HlvSaleResponseJSON sale;
  sale.Status = true;
  sale.Response.Pan = "4111111111111111";
  sale.Response.CardHolderName = "BOLD/BAT";
  sale.Response.Rrn = "413700000001";
  HlvSaleResponseJSON shown = sale;
  shown.Response.Pan = "411111******1111";
  shown.Response.CardHolderName.clear();
  EXPECT_EQ(encode(MaskCard(sale)), encode(shown));
}

TEST(MaskCard, MasksAQrSalesAnswerAsACardSale) {
  PassSaleResponseJSON reply;
  reply.Status = true;
  reply.Response = {{"pan", "4111111111111111"},
                    {"card_holder_name", "BOLD/BAT"},
                    {"payment_request_id", "PR-1"},
                    {"extra", {{"n", 1}}}};
  EXPECT_EQ(encode(MaskCard(reply)).dump(),
            R"({"status":true,"response":{"extra":{"n":1},"pan":"411111******1111",)"
            R"("payment_request_id":"PR-1"}})");
}

}  // namespace
}  // namespace zk
