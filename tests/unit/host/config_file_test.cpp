#include "host/config_file.hpp"

#include <gtest/gtest.h>

#include "core/globals.hpp"
#include "settings_testing.hpp"

namespace zk {
namespace {

using Outcome = ConfigFileResult::Outcome;

class ConfigFileTest : public ::testing::Test {
 protected:
  // A record unlike the defaults, to see whether a read touched glSysConfig.
  void SetUp() override { glSysConfig.set({"1.1.1.1", "1", "x"}); }

  ConfigFileResult readText(const std::string& text) {
    const auto path = dir.path / "config.json";
    testing::writeFile(path, text);
    return ReadConfigFile(path.string());
  }

  testing::TempDir dir;
};

TEST_F(ConfigFileTest, KeysTheFileLacksKeepTheirDefaults) {
  const struct {
    std::string text;
    MiniSvrConfig expected;
  } cases[] = {
      {R"({"bind_port":"7000"})", {"0.0.0.0", "7000", MiniSvrConfig{}.SodDataSvr}},
      {"{}", MiniSvrConfig{}},
      {R"({"bind_ip":"10.0.0.1","bind_port":"9999","sod_data_svr":"http://d:1","extra":[1]})",
       {"10.0.0.1", "9999", "http://d:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = readText(c.text);
    EXPECT_EQ(result.outcome, Outcome::Loaded);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(encode(glSysConfig.get()), encode(c.expected));
  }
}

TEST_F(ConfigFileTest, AFileThatDoesNotDecodeIsInvalidAndChangesNothing) {
  for (const std::string text : {"", "{", "not json", "[]", R"({"bind_port":7000})",
                                 R"({"bind_ip":null,"bind_port":["7000"]})"}) {
    SCOPED_TRACE(text);
    const auto result = readText(text);
    EXPECT_EQ(result.outcome, Outcome::Invalid);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(glSysConfig.get().BindIP, "1.1.1.1");
  }
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsUnreadable) {
  const struct {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {dir.path / "missing.json",
       "open " + (dir.path / "missing.json").string() + ": No such file or directory"},
      {dir.path, "read " + dir.path.string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const auto result = ReadConfigFile(c.path.string());
    EXPECT_EQ(result.outcome, Outcome::Unreadable);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(glSysConfig.get().BindIP, "1.1.1.1");
  }
}

}  // namespace
}  // namespace zk
