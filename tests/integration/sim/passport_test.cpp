// The simulated passport reader over a real WebSocket: the messages a page gets for each document,
// a document laid on while the page waits, and a journal without the document's data.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.hpp"

namespace zk::sim {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// Drives the passport reader from both sides: scenarios posted over the HTTP control listener
// decide which document lies on it, and a WebSocket client reads what a page would be sent. The
// inherited fixture starts a new simulator on a free port for each test, so no document carries
// over from one test to the next. The tests lay a document before they connect, with a delay of 0
// wherever they read a message, so that the default's delay of 3000 ms does not apply. Reads block
// until a message comes, so a test asks for exactly as many as it expects.
class PassportTest : public SimTest {
 protected:
  // A page connected to the reader at `path`.
  std::unique_ptr<websocket::stream<tcp::socket>> connect(const std::string& path = "/echo") {
    const std::string url = sim->url(kPassportListener);  // ws://host:port
    const std::string address = url.substr(std::string("ws://").size());
    const auto colon = address.rfind(':');
    tcp::resolver resolver(ioc);
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(ioc);
    boost::asio::connect(ws->next_layer(),
                         resolver.resolve(address.substr(0, colon), address.substr(colon + 1)));
    // Throws boost::system::system_error when the server refuses the upgrade, which is how the
    // test of other paths sees its refusal.
    ws->handshake(address, path);
    return ws;
  }

  static std::string receive(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // A failed ASSERT ends only this helper, not the calling test, and it needs the void return
  // type.
  void lay(const Json& scenario) const {
    ASSERT_EQ(control("POST", "/passport", scenario.dump()).code, 200) << scenario.dump();
  }

  static Json documents() { return committed_data().passport; }

  // The streams refer to this context; it outlives them because they are locals of the test
  // bodies.
  boost::asio::io_context ioc;
};

TEST_F(PassportTest, APassportIsSentAsItsTextThenItsPhotograph) {
  lay({{"document", "foreign"}, {"after_ms", 0}});
  auto ws = connect();
  const Json text = Json::parse(receive(*ws));
  EXPECT_EQ(text,
            Json({{"Operand", "CardContentText"}, {"Param", documents()["documents"]["foreign"]}}));
  const Json images = Json::parse(receive(*ws));
  EXPECT_EQ(images, Json({{"Operand", "Images"}, {"Param", documents()["photo"]}}));
}

TEST_F(PassportTest, LineBreaksComeAsStars) {
  lay({{"document", "mongolian"}, {"after_ms", 0}, {"line_breaks", true}});
  auto ws = connect();
  std::string text = receive(*ws);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_NE(text.find('*'), std::string::npos);
  // A star between tokens is no JSON, so the stars are turned back into line breaks, which the
  // parser skips as whitespace.
  for (char& ch : text)
    if (ch == '*') ch = '\n';
  EXPECT_EQ(Json::parse(text)["Param"]["Nationality code"], "MN");
}

TEST_F(PassportTest, AnUnreadableDocumentHasEmptyFieldsAndNoReadMark) {
  lay({{"document", "unreadable"}, {"after_ms", 0}});
  auto ws = connect();
  const Json param = Json::parse(receive(*ws))["Param"];
  // The key has to be absent, not merely empty like the fields below.
  EXPECT_FALSE(param.contains("CARD_SUBID"));
  for (const char* name : {"English surname", "The passport number from MRZ", "Date of birth"})
    EXPECT_EQ(param[name], "") << name;
  EXPECT_NE(param["English first name"], "");
}

TEST_F(PassportTest, ADocumentLaidOnWhileThePageWaitsReachesIt) {
  lay({{"document", "none"}});
  auto ws = connect();
  lay({{"document", "mongolian"}, {"after_ms", 0}});
  // The first message read is already the Mongolian passport, so laying "none" sent the page
  // nothing.
  EXPECT_EQ(Json::parse(receive(*ws))["Param"]["Nationality code"], "MN")
      << "nothing came before the document";
  EXPECT_EQ(json(control("GET", "/passport")),
            Json({{"document", "mongolian"}, {"after_ms", 0}, {"line_breaks", false}}));
}

TEST_F(PassportTest, TheJournalTellsWhatHappenedWithoutTheDocumentsData) {
  lay({{"document", "foreign"}, {"after_ms", 0}});
  auto ws = connect();
  // Both messages are read before the close, so that the journal can hold an entry for each.
  receive(*ws);
  receive(*ws);
  ws->close(websocket::close_code::normal);
  Json entries;
  // The closing entry may come after close() returns, so the journal is polled for up to 200 x 10
  // ms = 2 s. If it never reaches five entries, the last list read goes on to the comparison,
  // which shows what is missing.
  for (int tries = 0; tries < 200; ++tries) {
    entries = journal("?peer=passport");
    if (entries.size() == 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> commands;
  for (const Json& entry : entries) {
    commands.push_back(entry["command"].get<std::string>());
    const std::string body = entry["body"].get<std::string>();
    EXPECT_EQ(body.find("SMITH"), std::string::npos) << body;
  }
  EXPECT_EQ(commands,
            (std::vector<std::string>{"connect", "lay", "CardContentText", "Images", "close"}));
}

TEST_F(PassportTest, RefusesUnknownDocumentsAndOtherPaths) {
  EXPECT_EQ(control("POST", "/passport", R"({"document":"driving-licence"})").code, 400);
  EXPECT_EQ(control("POST", "/passport", R"({"document":"foreign","after_ms":-1})").code, 400);
  EXPECT_EQ(control("POST", "/passport", "{").code, 400);
  EXPECT_THROW(connect("/other"), boost::system::system_error);
}

TEST_F(PassportTest, ResetBringsBackTheDefault) {
  // Both values differ from the defaults, so the reset has something to undo.
  lay({{"document", "none"}, {"after_ms", 5}});
  ASSERT_EQ(control("POST", "/reset").code, 200);
  EXPECT_EQ(json(control("GET", "/passport")),
            Json({{"document", "foreign"}, {"after_ms", 3000}, {"line_breaks", false}}));
}

}  // namespace
}  // namespace zk::sim
