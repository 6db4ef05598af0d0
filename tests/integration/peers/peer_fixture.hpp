// The base of the client tests: a settings file of its own, fresh process-wide values, every log
// line captured, no real second of pause before sales, and short client time-outs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/globals.hpp"

namespace zk::fake {

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets an environment variable for this test only.
  void set_env(const char* name, const std::string& value);
  // Stores a kioskSettings value.
  void set_setting(const std::string& name, const std::string& value);
  std::string setting(const std::string& name) const;
  // The time-out of all three clients, for this test only.
  void set_timeouts(std::chrono::milliseconds timeout);

  // Every line logged so far: standard logger, info and error levels.
  std::vector<std::string> log_lines() const;
  bool logged(std::string_view fragment) const;
  // The pauses the sale clients asked for.
  std::vector<std::chrono::milliseconds> pauses() const;

 private:
  class CapturingLogger : public ServiceLogger {
   public:
    explicit CapturingLogger(PeerTest& test) : test_(test) {}
    void Info(const std::string& message) override { test_.capture("Info " + message); }
    void Error(const std::string& message) override { test_.capture("Error " + message); }

   private:
    PeerTest& test_;
  };

  void capture(std::string line);

  std::filesystem::path dir_;
  std::vector<std::string> env_names_;
  CapturingLogger logger_{*this};
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace zk::fake
