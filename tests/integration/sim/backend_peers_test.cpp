// The wallet's payment requests, the monitoring back-end's menu flags and the update server.
#include <gtest/gtest.h>

#include <fstream>

#include "../../support/process.hpp"

#include "sim_fixture.hpp"

namespace zk::sim {
namespace {

using Backends = SimTest;

constexpr const char* kRequestPath = "/jump/v1/spose/payment/request";
constexpr const char* kStatusPath = "/jump/v1/spose/payment/status";

TEST_F(Backends, WalletPaymentIsCompletedAfterSomeStatusPolls) {
  const Json request = {{"successUrl", "http://x"},  {"failureUrl", "http://x"},
                        {"orderId", "00001"},        {"merchantId", "M1"},
                        {"amount", 5000.0},          {"notes", "transaction done bySPOS"},
                        {"authorization", "Basic k"}};
  // The simulator chooses requestId, and the status polls below must quote it; orderId is only
  // echoed back.
  const Json created = json(send("POST", "pekko", kRequestPath, request.dump()));
  EXPECT_EQ(created["statusCode"], 200);
  EXPECT_EQ(created["data"]["orderId"], "00001");
  EXPECT_EQ(created["data"]["status"], "PENDING");
  const std::string id = created["data"]["requestId"];
  ASSERT_FALSE(id.empty());

  // The count is read from the simulator's data, so changing it there does not break the test.
  // With 3, polls 1 and 2 answer PENDING and poll 3 answers COMPLETED.
  const int polls = committed_data().pekko["complete_after_polls"];
  for (int poll = 1; poll <= polls; ++poll) {
    const Json status = json(send("GET", "pekko", std::string(kStatusPath) + "?requestId=" + id));
    EXPECT_EQ(status["statusCode"], 200);
    EXPECT_EQ(status["data"]["status"], poll < polls ? "PENDING" : "COMPLETED") << poll;
  }
  // An unknown id is reported by statusCode inside the body, whereas a request that is valid JSON
  // but no object is refused with the HTTP status itself.
  const Json unknown = json(send("GET", "pekko", std::string(kStatusPath) + "?requestId=PR0"));
  EXPECT_EQ(unknown["statusCode"], 404);
  EXPECT_EQ(send("POST", "pekko", kRequestPath, "[]").code, 400);

  // The scenario overrides even a payment already completed. Its code is given as text, yet it
  // arrives in statusCode as the number 500.
  set_scenario({{"peer", "pekko"}, {"command", "payment-status"}, {"code", "500"}});
  EXPECT_EQ(json(send("GET", "pekko", std::string(kStatusPath) + "?requestId=" + id))["statusCode"],
            500);
}

TEST_F(Backends, MenuFlagsFollowTheKioskIdHeader) {
  // Callers pass the header themselves, so its name can be spelled differently each time or left
  // out altogether.
  const auto menu = [&](std::vector<std::pair<std::string, std::string>> headers) {
    return send("GET", "monitor", "/api/v1/get_menu_config/", "", headers);  // the kiosk's path
  };
  const Json limited = json(menu({{"Kioskid", "K0002"}}));
  EXPECT_EQ(limited["status_code"], "200");
  EXPECT_EQ(limited["ret"].size(), 15u);
  EXPECT_EQ(limited["ret"]["zerova_payment"], true);
  EXPECT_EQ(limited["ret"]["zerova_new_number"], false);
  // A kiosk the data does not single out gets the same 15 flags, all switched on.
  const Json others = json(menu({{"KIOSKID", "K9999"}}))["ret"];
  EXPECT_EQ(others.size(), 15u);
  for (const auto& [flag, on] : others.items()) EXPECT_EQ(on, true) << flag;
  const auto anonymous = menu({});
  EXPECT_EQ(anonymous.code, 400);
  EXPECT_FALSE(json(anonymous).contains("ret"));
  // Entry 0 is the first request, sent with "Kioskid"; the journal keeps header names in lower
  // case.
  EXPECT_EQ(journal("?peer=monitor")[0]["headers"]["kioskid"], "K0002");
}

TEST_F(Backends, VersionRecordsByChannelPointAtTheServersOwnFiles) {
  for (const char* channel : {"prod", "test"}) {
    const Json record =
        json(send("GET", "update", std::string("/update/") + channel + "/version.json"));
    EXPECT_EQ(record["version"], "zervo.1.0.3.80");
    // The record must hold a full address on the running update listener, so the expected value is
    // built from sim->url and not written out.
    EXPECT_EQ(record["path"], sim->url("update") + "/update/" + channel + "/zerkiosk");
    for (const char* key : {"build_date", "os_type"}) EXPECT_TRUE(record.contains(key));
  }
  EXPECT_EQ(send("GET", "update", "/update/beta/version.json").code, 404);
}

// Replaces the simulator's data directory with one the test fills. This happens in the constructor
// because GoogleTest runs it before SetUp.
class UpdateFiles : public SimTest {
 protected:
  UpdateFiles() {
    std::filesystem::create_directories(files.path() / "update/prod");
    // The explicit length 6 keeps the zero byte, where a plain C string would end after "ELF". The
    // literal is split after \x7f because E is a hexadecimal digit and would be read as part of
    // the escape.
    std::ofstream(files.path() / "update/prod/zerkiosk", std::ios::binary) << std::string(
        "\x7f"
        "ELF\0\1",
        6);
    // The file really exists, so a 404 for it shows that the name is refused and not merely
    // absent.
    std::ofstream(files.path() / "update/prod/.hidden") << "secret";
    data_dir = files.path();
  }
  testing::TempDir files;
};

TEST_F(UpdateFiles, ServesTheFilesBesideTheRecordsAndNothingElse) {
  const auto binary = send("GET", "update", "/update/prod/zerkiosk");
  EXPECT_EQ(binary.code, 200);
  EXPECT_EQ(binary.body, std::string("\x7f"
                                     "ELF\0\1",
                                     6));
  // %2F decodes to a slash and %2E to a dot. Decoded, the fourth path would lead back to the
  // existing prod/zerkiosk, so its 404 shows that encoded separators do not walk the directories.
  for (const char* path : {"/update/test/zerkiosk", "/update/prod/missing", "/update/prod/.hidden",
                           "/update/prod/..%2Fprod%2Fzerkiosk", "/update/%2E%2E/prod"})
    EXPECT_EQ(send("GET", "update", path).code, 404) << path;
}

// The server publishes what the release tool wrote beside the build; it signs nothing itself.
TEST_F(UpdateFiles, ServesThePublishedSignatureAsItIs) {
  // 96 equal bytes are no real signature, so getting them back unchanged shows the server neither
  // checks nor recreates the file's contents.
  const std::string published(96, '\x5a');
  std::ofstream(files.path() / "update/prod/zerkiosk.sig", std::ios::binary) << published;
  const auto signature = send("GET", "update", "/update/prod/zerkiosk.sig");
  EXPECT_EQ(signature.code, 200);
  EXPECT_EQ(signature.body, published);
  // Checked before the loop below, which sends more requests for .sig paths. Signature downloads
  // are journalled under a command of their own.
  EXPECT_EQ(journal("?peer=update&command=signature").size(), 1u);
  for (const char* path : {"/update/test/zerkiosk.sig", "/update/prod/.hidden.sig",
                           "/update/prod/version.json.sig", "/update/prod/.sig"})
    EXPECT_EQ(send("GET", "update", path).code, 404) << path;
  EXPECT_EQ(send("GET", "control", "/control/update-key").code, 404);
}

}  // namespace
}  // namespace zk::sim
