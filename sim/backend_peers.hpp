// The smaller peers: the Pekko wallet's payment-request API, the monitoring back-end's menu
// configuration and the update server.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "sim/peer.hpp"

namespace zk::sim {

// Payment requests, each reported COMPLETED from the data's "complete_after_polls"-th status poll
// on (earlier polls see it PENDING).
class PekkoPeer : public Peer {
 public:
  explicit PekkoPeer(const Json& data);

  std::string name() const override { return "pekko"; }
  std::vector<RouteSpec> routes() const override;
  std::string command(const http::Request& request) const override;
  Reply answer(const Incoming& incoming) override;
  void force_code(Json& answer, const std::string& code, const std::string& msg) const override;
  void reset() override;

 private:
  Reply payment_request(const Incoming& incoming);
  Reply payment_status(const Incoming& incoming);

  const AnswerBook book_;
  const int complete_after_;
  std::mutex mutex_;
  std::map<std::string, int> polls_;  // by request id
};

// The fifteen menu flags, chosen by the KIOSKID header.
class MonitorPeer : public Peer {
 public:
  explicit MonitorPeer(const Json& data) : book_(data) {}

  std::string name() const override { return "monitor"; }
  std::vector<RouteSpec> routes() const override;
  std::string command(const http::Request&) const override { return "menu"; }
  Reply answer(const Incoming& incoming) override;
  void force_code(Json& answer, const std::string& code, const std::string& msg) const override;

 private:
  const AnswerBook book_;
};

// Version records by channel ("/update/<channel>/version.json") and the files beside them, read
// from <data>/update/<channel>/<file> ("/update/<channel>/<file>") as a release published them:
// a build and the signature "zerkiosk-release sign" wrote beside it ("<file>.sig").
class UpdatePeer : public Peer {
 public:
  UpdatePeer(const Json& data, std::filesystem::path files);

  std::string name() const override { return "update"; }
  std::vector<RouteSpec> routes() const override;
  std::string command(const http::Request& request) const override;
  Reply answer(const Incoming& incoming) override;
  void force_code(Json&, const std::string&, const std::string&) const override {}

 private:
  const AnswerBook book_;
  const std::filesystem::path files_;
};

}  // namespace zk::sim
