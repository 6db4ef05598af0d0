#include "sim/passport_reader.hpp"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "http/server.hpp"

namespace zk::sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr const char* kPeer = "passport";
constexpr const char* kPath = "/echo";
constexpr const char* kTextKind = "CardContentText";
constexpr const char* kImagesKind = "Images";
// What an unreadable document comes out without: the fields a page cannot register a number
// without are sent empty, and the document is never marked as read.
constexpr std::array<const char*, 3> kUnreadableFields = {
    "English surname", "The passport number from MRZ", "Date of birth"};
constexpr const char* kReadMark = "CARD_SUBID";

struct Message {
  std::string kind;
  std::string text;
};

// The reader spreads its JSON over lines and sends each line break as "*".
std::string message_text(const Json& message, bool line_breaks) {
  if (!line_breaks) return message.dump();
  std::string text = message.dump(1);
  for (char& ch : text)
    if (ch == '\n') ch = '*';
  return text;
}

Message make_message(const char* kind, const Json& param, bool line_breaks) {
  return {kind, message_text(Json{{"Operand", kind}, {"Param", param}}, line_breaks)};
}

}  // namespace

struct PassportReader::Impl {
  class Session;

  Impl(const Json& data, Journal& journal) : journal(journal) {
    if (!data.contains("documents") || !data["documents"].is_object() || !data.contains("photo"))
      throw std::invalid_argument("passport.json: \"documents\" and \"photo\" are needed");
    documents = data["documents"];
    photo = data["photo"];
  }

  // What the reader sends once `scenario`'s document lies on it.
  std::vector<Message> messages(const PassportScenario& scenario) const {
    if (scenario.Document == "none") return {};
    if (scenario.Document == "unreadable") {
      Json fields = documents.begin().value();
      fields.erase(kReadMark);
      for (const char* name : kUnreadableFields) fields[name] = "";
      return {make_message(kTextKind, fields, scenario.LineBreaks)};
    }
    return {make_message(kTextKind, documents.at(scenario.Document), scenario.LineBreaks),
            make_message(kImagesKind, photo, scenario.LineBreaks)};
  }

  void note(const std::string& command, const std::string& body = "") {
    journal.add({.Time = {},
                 .Peer = kPeer,
                 .Listener = kPeer,
                 .Command = command,
                 .Method = "WS",
                 .Path = std::string(kPath),
                 .Headers = {},
                 .Body = body});
  }

  PassportScenario current() const {
    std::lock_guard lock(mutex);
    return scenario;
  }

  void accept();
  void lay_on_every_page(const PassportScenario& laid);

  Json documents;
  Json photo;
  Journal& journal;
  mutable std::mutex mutex;
  PassportScenario scenario;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::string url;
  std::vector<std::weak_ptr<Session>> sessions;  // touched on the I/O thread only
};

// One page connected to the reader: the upgrade, then the messages of each document laid on.
class PassportReader::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Impl& reader)
      : ws_(std::move(socket)), timer_(ws_.get_executor()), reader_(reader) {}

  void run() {
    beast::http::async_read(
        ws_.next_layer(), buffer_, request_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_request(ec); });
  }

  // Sends the scenario's messages after its delay, instead of any still waiting.
  void lay(const PassportScenario& scenario) {
    timer_.expires_after(std::chrono::milliseconds(scenario.AfterMs));
    timer_.async_wait([self = shared_from_this(), scenario](error_code ec) {
      if (ec) return;
      self->reader_.note("lay", Json{{"document", scenario.Document}}.dump());
      for (Message& message : self->reader_.messages(scenario)) self->send(std::move(message));
    });
  }

 private:
  void on_request(error_code ec) {
    if (ec) return;
    if (!websocket::is_upgrade(request_) || request_.target() != beast::string_view(kPath)) {
      error_code ignored;
      ws_.next_layer().close(ignored);
      return;
    }
    ws_.async_accept(
        request_, [self = shared_from_this()](error_code accepted) { self->on_accept(accepted); });
  }

  void on_accept(error_code ec) {
    if (ec) return;
    reader_.sessions.push_back(weak_from_this());
    reader_.note("connect");
    lay(reader_.current());
    do_read();
  }

  // The page sends nothing the reader acts on; reading notices the page going away.
  void do_read() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) {
        self->timer_.cancel();
        self->reader_.note("close");
        return;
      }
      self->buffer_.clear();
      self->do_read();
    });
  }

  void send(Message message) {
    outbox_.push_back(std::move(message));
    if (outbox_.size() == 1) do_write();
  }

  void do_write() {
    ws_.text(true);
    ws_.async_write(
        asio::buffer(outbox_.front().text),
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_write(ec); });
  }

  void on_write(error_code ec) {
    if (ec) {
      outbox_.clear();
      return;
    }
    reader_.note(outbox_.front().kind);
    outbox_.pop_front();
    if (!outbox_.empty()) do_write();
  }

  websocket::stream<tcp::socket> ws_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  beast::http::request<beast::http::string_body> request_;
  std::deque<Message> outbox_;
  Impl& reader_;
};

void PassportReader::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec) return;  // closed: the reader stops
    std::make_shared<Session>(std::move(socket), *this)->run();
    accept();
  });
}

void PassportReader::Impl::lay_on_every_page(const PassportScenario& laid) {
  std::erase_if(sessions, [](const std::weak_ptr<Session>& session) { return session.expired(); });
  for (const auto& session : sessions)
    if (auto live = session.lock()) live->lay(laid);
}

PassportReader::PassportReader(const Json& data, Journal& journal)
    : impl_(std::make_unique<Impl>(data, journal)) {}

PassportReader::~PassportReader() {
  stop();
}

void PassportReader::start(const std::string& address) {
  const auto [host_name, port] = http::split_listen_address(address);
  try {
    tcp::resolver resolver(impl_->ioc);
    const tcp::endpoint endpoint =
        *resolver.resolve(host_name, port, tcp::resolver::passive | tcp::resolver::numeric_service)
             .begin();
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
  } catch (const boost::system::system_error& e) {
    throw http::ListenError("passport reader " + address + ": " + e.what());
  }
  const tcp::endpoint bound = impl_->acceptor.local_endpoint();
  std::string host = bound.address().to_string();
  if (host == "0.0.0.0") host = "127.0.0.1";
  impl_->url = "ws://" + host + ":" + std::to_string(bound.port());
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

void PassportReader::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->ioc.stop();
  impl_->thread.join();
}

std::string PassportReader::url() const {
  return impl_->url;
}

void PassportReader::set_scenario(const PassportScenario& scenario) {
  const bool known = scenario.Document == "none" || scenario.Document == "unreadable" ||
                     impl_->documents.contains(scenario.Document);
  if (!known) throw std::invalid_argument("unknown document \"" + scenario.Document + "\"");
  if (scenario.AfterMs < 0) throw std::invalid_argument("after_ms below 0");
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scenario = scenario;
  }
  asio::post(impl_->ioc, [impl = impl_.get(), scenario] { impl->lay_on_every_page(scenario); });
}

PassportScenario PassportReader::scenario() const {
  return impl_->current();
}

void PassportReader::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->scenario = PassportScenario{};
}

}  // namespace zk::sim
