#include "host/command_line.hpp"

#include <gtest/gtest.h>

namespace zk {
namespace {

using Outcome = CommandLineResult::Outcome;

TEST(CommandLine, Parses) {
  struct Case {
    std::vector<std::string> args;
    std::string bind, port, config;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{}, "", "", "", {}},
      {{"version"}, "", "", "", {"version"}},
      {{"-bind", "10.0.0.1", "-port", "9999"}, "10.0.0.1", "9999", "", {}},
      {{"-port=81", "--config", "c.json", "start", "extra"},
       "",
       "81",
       "c.json",
       {"start", "extra"}},
      {{"-config", "a", "--", "-bind", "x"}, "", "", "a", {"-bind", "x"}},
      {{"status", "-bind", "x"}, "", "", "", {"status", "-bind", "x"}},
      {{"-", "version"}, "", "", "", {"-", "version"}},
  };
  for (const auto& c : cases) {
    const CommandLineResult r = ParseCommandLine(c.args);
    ASSERT_EQ(r.outcome, Outcome::Parsed);
    EXPECT_EQ(r.line.bind, c.bind);
    EXPECT_EQ(r.line.port, c.port);
    EXPECT_EQ(r.line.config, c.config);
    EXPECT_EQ(r.line.words, c.words);
  }
}

TEST(CommandLine, Rejects) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    std::string error;
  };
  const Case cases[] = {
      {{"-verbose"}, Outcome::Invalid, "flag provided but not defined: -verbose"},
      {{"-port"}, Outcome::Invalid, "flag needs an argument: -port"},
      {{"-h"}, Outcome::Help, ""},
      {{"--help", "version"}, Outcome::Help, ""},
  };
  for (const auto& c : cases) {
    const CommandLineResult r = ParseCommandLine(c.args);
    EXPECT_EQ(r.outcome, c.outcome) << c.args[0];
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(CommandLine, UsageNamesEveryFlag) {
  EXPECT_EQ(UsageText("zerkiosk"),
            "Usage of zerkiosk:\n  -bind string\n    \tBind IP\n  -config string\n    \tConfig "
            "JSON\n  -port string\n    \tListen port\n");
}

}  // namespace
}  // namespace zk
