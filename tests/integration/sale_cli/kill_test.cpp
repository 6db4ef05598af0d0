// A kiosk killed (SIGKILL) at each step of a sale leaves an entry that says how far the sale got:
// the production binary sells against held fake peers, is killed while a peer holds the step, and
// the settings tool lists the entry as not settled; the next start counts it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../../support/process.hpp"
#include "fake_peer.hpp"
#include "http/client.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using testing::Process;

const std::string kKiosk = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk";
const std::string kTool = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-settings";
// The device replies below repeat these digits inside raw strings, so the values have to be
// changed together.
constexpr const char* kReference = "20240501120000";
constexpr auto kHeld = 60s;  // longer than the test: the kiosk is killed meanwhile

// A port nothing listens on right now.
int FreePort() {
  // The address keeps port 0, so the kernel picks a free port at bind and getsockname reads it
  // back. Closing the socket frees the port for the kiosk to listen on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Only the answer is delayed: the peer already has the request, so the test can see that the step
// was reached while the kiosk still waits.
fake::Reply Held(fake::Reply reply) {
  reply.delay = kHeld;
  return reply;
}

const std::string kApproved =
    R"({"status":true,"response":{"db_ref_no":"20240501120000","trace_no":"000123",)"
    R"("rrn":"413700000001","response_code":"000","pan":"4212345678905678"}})";
// Serves twice: as the device's answer to passInquiry and, in the QR step, as the sale response
// that the page posts back.
const std::string kPaid =
    R"({"status":true,"response":{"db_ref_no":"20240501120000","trace_no":"000777",)"
    R"("rrn":"413800000001","response_code":"000","response_msg":"PAID"}})";
const std::string kOperatorPaid =
    R"({"code":"000","msg":"ok","id":"x","vatresponse":{"billId":"BILL-1"}})";

// One step at which the kiosk dies.
struct Step {
  std::string name;
  std::string path;  // what the page posts
  std::string body;
  std::string heldPeer;  // "device" or "operator"
  // For the device this is a bare service_name value; for the operator it is a piece of the
  // request body with its quotes. waitForRequest searches the body for either form.
  std::string heldCommand;
  std::string state;  // the entry's state afterwards
};

// Names the step in test listings.
void PrintTo(const Step& step, std::ostream* out) {
  *out << step.name;
}

// The id, amount and number reappear as columns of the listed entry, where the test looks for
// them.
const std::string kTopUp =
    R"({"company":"Zerova","msisdn":"85110001","amount":"100000","vattype":"P","id":")" +
    std::string(kReference) + R"("})";

// Runs the real kiosk between two fake peers, one of which withholds its answer at the step the
// parameter names. The kiosk is killed while it waits, so the journal file is all that tells the
// settings tool and the restarted kiosk about the sale.
class KillTest : public ::testing::TestWithParam<Step> {
 protected:
  void SetUp() override {
    device.handle([](const fake::ReceivedRequest& r) {
      const std::string body = r.body;
      const auto is = [&](const char* command) {
        // Matches the exact text without blanks, so it depends on the kiosk writing compact JSON.
        return body.find(std::string("\"service_name\":\"") + command + "\"") != std::string::npos;
      };
      // The default approves commands without a reply of their own, such as confirmSaleCompleted;
      // the tests below replace it.
      fake::Reply reply = fake::json(200, R"({"status":true,"response":{"response_code":"000"}})");
      if (is("doSaleTransaction")) reply = fake::json(200, kApproved);
      if (is("passInquiry")) reply = fake::json(200, kPaid);
      if (is("passMpmSaleQr"))
        reply = fake::json(200, R"({"status":true,"response":{"db_ref_no":"20240501120000",)"
                                R"("response_code":"000"}})");
      // In an operator step heldCommand is a cmd text that matches no service_name, so the device
      // answers everything at once.
      return is(GetParam().heldCommand.c_str()) ? Held(reply) : reply;
    });
    operatorApi.handle([](const fake::ReceivedRequest& r) {
      // A request without a body is answered with a token, and never held: otherwise the kiosk
      // would wait there and the charge would not reach the operator.
      if (r.body.empty()) return fake::json(200, R"({"access_token":"tok","token_type":"Bearer"})");
      const fake::Reply answer = fake::json(200, kOperatorPaid);
      return GetParam().heldPeer == "operator" ? Held(answer) : answer;
    });
  }

  // Used for both starts of a test, so the restarted kiosk gets the same journal, registry and
  // port as the killed one.
  std::map<std::string, std::string> env() const {
    const auto& p = dir.path();
    return {{"PROGRAMDATA", p / "programdata"},
            {"APPDATA", p / "appdata"},
            {"LOCALAPPDATA", p / "localappdata"},
            {"HOME", p},
            {"ZERKIOSK_REGISTRY", p / "registry.db"},
            {"ZERKIOSK_JOURNAL", journal.string()},
            {"ZERKIOSK_LISTEN", "127.0.0.1:" + std::to_string(port)},
            {"ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9"},
            {"ZERKIOSK_DEVICE_KIOSK_URL", device.url()},
            {"ZERKIOSK_DEVICE_URL", device.url("/kiosk/v1")},
            {"ZERKIOSK_OPERATOR_URL", operatorApi.url()}};
  }

  // Posts from a thread of its own: the answer never comes, the kiosk dies first.
  std::thread postInBackground(const std::string& path, const std::string& body) {
    // Path and body are copied because the thread outlives the call. It also uses the fixture
    // through this, so the caller must join it before the test ends.
    return std::thread([this, path, body] {
      http::ClientRequest request("POST", "http://127.0.0.1:" + std::to_string(port) + path, body);
      request.headers.add("Content-Type", "application/json");
      // An exception that leaves a thread's function ends the whole test program, so the broken
      // connection is caught here.
      try {
        client.send(request);
      } catch (const http::TransportError&) {
        // expected: the kiosk was killed
      }
    });
  }

  // Blocks until `peer` received a request containing `text`.
  static bool waitForRequest(const fake::FakePeer& peer, const std::string& text) {
    // Looks every 20 ms and gives up after 60 s; the pause sits in the loop's step, so the first
    // look comes at once.
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
      for (const auto& r : peer.requests())
        if (r.body.find(text) != std::string::npos) return true;
    return false;
  }

  // Waits until the kiosk serves.
  bool waitForKiosk(Process& kiosk) { return kiosk.waitForError("Sale journal: "); }

  testing::TempDir dir;
  std::filesystem::path journal = dir.path() / "journal.db";
  int port = FreePort();
  fake::FakePeer device;
  fake::FakePeer operatorApi;
  // Waits 90 s, longer than the 60 s hold, so it is the kill and not the client's time-out that
  // ends the held request.
  http::HttpClient client{std::chrono::seconds(90), "ZERKIOSK_TEST_CLIENT_TIMEOUT_MS"};
};

TEST_P(KillTest, TheEntryShowsTheLastStepAndStaysUnsettled) {
  const Step& step = GetParam();
  {
    Process kiosk({kKiosk}, env(), dir.path());
    ASSERT_TRUE(waitForKiosk(kiosk)) << kiosk.errorSoFar();
    std::this_thread::sleep_for(200ms);  // the line comes just before the server listens
    // A QR sale needs a created code and an inquiry before the page posts its charge. Each thread
    // is joined before the next step, which keeps the order, and neither request is held because
    // this step holds the operator.
    if (step.path == "/zerova/ajax/pass-charge") {
      std::thread created = postInBackground(
          "/ajax/pass_mpmsale", R"({"db_ref_no":")" + std::string(kReference) +
                                    R"(","zer_phone":"85110001","zer_amount":"100000"})");
      created.join();
      std::thread inquired = postInBackground(
          "/ajax/pass_inquiry", R"({"db_ref_no":")" + std::string(kReference) + R"("})");
      inquired.join();
    }
    std::thread page = postInBackground(step.path, step.body);
    const fake::FakePeer& held = step.heldPeer == "device" ? device : operatorApi;
    // Kept instead of asserted at once: a failed assertion would return with page still joinable,
    // and destroying such a thread ends the program. The kill below breaks the held connection,
    // which lets join return.
    const bool reached = waitForRequest(held, step.heldCommand);
    kiosk.signal(SIGKILL);
    const testing::ProcessResult ended = kiosk.wait();
    page.join();
    ASSERT_TRUE(reached) << ended.err;
    // A process ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(ended.status, 128 + SIGKILL);
  }

  const auto listed = testing::RunProcess(
      {kTool, "journal", "--unconfirmed", "--journal", journal.string()}, {}, dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Skips the header line, so what remains is the entries alone.
  const auto row = listed.out.substr(listed.out.find('\n') + 1);
  EXPECT_NE(row.find("\t" + step.state + "\t"), std::string::npos) << listed.out;
  EXPECT_NE(row.find(std::string("\t") + kReference + "\t"), std::string::npos) << listed.out;
  EXPECT_NE(row.find("\t100000\t"), std::string::npos) << listed.out;
  // The number is followed directly by the empty dispense_error, the last column.
  EXPECT_NE(row.find("\t85110001\t\n"), std::string::npos) << listed.out;
  // The first newline is also the last character, which proves there is exactly one entry.
  EXPECT_EQ(row.find('\n'), row.size() - 1) << "one entry: " << listed.out;

  // Starts on the journal the kill left behind and must count the entry as open.
  Process restarted({kKiosk}, env(), dir.path());
  EXPECT_TRUE(restarted.waitForError("Sale journal: 1 entries not settled"))
      << restarted.errorSoFar();
}

// A kiosk whose journal cannot be written says so as it starts, before it takes any card.
TEST(KioskStart, SaysWhenTheJournalCannotBeWritten) {
  testing::TempDir dir;
  // A plain file stands where a folder is needed, so the journal cannot be created below it
  // whatever rights the user has.
  std::ofstream(dir.path() / "not-a-folder") << "";
  const auto& p = dir.path();
  Process kiosk({kKiosk},
                {{"PROGRAMDATA", p / "programdata"},
                 {"APPDATA", p / "appdata"},
                 {"LOCALAPPDATA", p / "localappdata"},
                 {"HOME", p},
                 {"ZERKIOSK_REGISTRY", p / "registry.db"},
                 {"ZERKIOSK_JOURNAL", p / "not-a-folder" / "journal.db"},
                 {"ZERKIOSK_LISTEN", "127.0.0.1:" + std::to_string(FreePort())},
                 {"ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9"}},
                p);
  EXPECT_TRUE(
      kiosk.waitForError("Sale journal: cannot be written, card sales are refused until "
                         "it can: " +
                         (p / "not-a-folder" / "journal.db").string() + ": "))
      << kiosk.errorSoFar();
}

// The state is that of the last finished step, not of the held one: held at the sale gives
// sale_requested, at the operator sale_recorded, at the confirmation operator_answered. The QR
// body is kTopUp without its closing brace, followed by the saleresp member and a new brace.
INSTANTIATE_TEST_SUITE_P(
    EachStep, KillTest,
    ::testing::Values(Step{"CardSale", "/zerova/ajax/charge", kTopUp, "device", "doSaleTransaction",
                           "sale_requested"},
                      Step{"OperatorCall", "/zerova/ajax/charge", kTopUp, "operator",
                           "\"cmd\":\"charge\"", "sale_recorded"},
                      Step{"Confirmation", "/zerova/ajax/charge", kTopUp, "device",
                           "confirmSaleCompleted", "operator_answered"},
                      Step{"QrOperatorCall", "/zerova/ajax/pass-charge",
                           kTopUp.substr(0, kTopUp.size() - 1) + R"(,"saleresp":)" + kPaid + "}",
                           "operator", "\"cmd\":\"charge\"", "sale_recorded"}),
    [](const ::testing::TestParamInfo<Step>& info) { return info.param.name; });

}  // namespace
}  // namespace zk
