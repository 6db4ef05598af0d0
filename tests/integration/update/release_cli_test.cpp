// zerkiosk-release as a release engineer runs it: a key pair, a signed build, its verification;
// and what the kiosk makes of the files it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../support/process.hpp"
#include "update/signature.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-release";

class ReleaseTool : public ::testing::Test {
 protected:
  testing::ProcessResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProcess(argv, {}, dir.path());
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) { return testing::Process::readFile(path); }

  testing::TempDir dir;
  fs::path keys = dir.path() / "keys";
  fs::path build = dir.path() / "zerkiosk";
};

TEST_F(ReleaseTool, KeygenWritesAPrivateSecretKeyAndNeverReplacesOne) {
  const auto made = tool({"keygen", keys.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(fs::status(keys / "update.key").permissions() & fs::perms::all, fs::perms(0600));
  const auto publicKey = KeyFromBase64(read(keys / "update.pub"), kUpdatePublicKeyBytes);
  ASSERT_TRUE(publicKey.has_value());
  EXPECT_TRUE(KeyFromBase64(read(keys / "update.key"), kUpdateSecretKeyBytes).has_value());
  // The public key as a kiosk's UpdatePublicKey setting takes it.
  EXPECT_NE(made.out.find(KeyToBase64(*publicKey) + "\n"), std::string::npos) << made.out;

  const std::string secret = read(keys / "update.key");
  const auto again = tool({"keygen", keys.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("update.key"), std::string::npos) << again.err;
  EXPECT_EQ(read(keys / "update.key"), secret);
}

TEST_F(ReleaseTool, ASignedBuildVerifiesAndAChangedOneDoesNot) {
  ASSERT_EQ(tool({"keygen", keys.string()}).status, 0);
  write(build, "#!/bin/sh\necho zervo.1.0.3.100\n");
  const auto signed_ = tool({"sign", (keys / "update.key").string(), build.string()});
  ASSERT_EQ(signed_.status, 0) << signed_.err;
  const std::string signature = read(build.string() + ".sig");
  ASSERT_EQ(signature.size(), kUpdateSignatureBytes);

  // What the kiosk checks after its download: the build's bytes, the .sig beside it, the key.
  const auto publicKey = KeyFromBase64(read(keys / "update.pub"), kUpdatePublicKeyBytes);
  EXPECT_TRUE(VerifyUpdate(read(build), signature, *publicKey));

  EXPECT_EQ(tool({"verify", (keys / "update.pub").string(), build.string()}).status, 0);
  const std::string base64 = KeyToBase64(*publicKey);
  EXPECT_EQ(tool({"verify", base64, build.string()}).status, 0);

  write(build, "#!/bin/sh\necho zervo.1.0.3.101\n");
  const auto changed = tool({"verify", (keys / "update.pub").string(), build.string()});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("is not this key's signature"), std::string::npos) << changed.err;

  // Signing again replaces the signature.
  ASSERT_EQ(tool({"sign", (keys / "update.key").string(), build.string()}).status, 0);
  EXPECT_EQ(tool({"verify", base64, build.string()}).status, 0);
}

TEST_F(ReleaseTool, RefusesWhatIsNoKeyAndBadUsage) {
  ASSERT_EQ(tool({"keygen", keys.string()}).status, 0);
  write(build, "build");
  // A public key is no secret key, and the other way round.
  EXPECT_EQ(tool({"sign", (keys / "update.pub").string(), build.string()}).status, 1);
  EXPECT_FALSE(fs::exists(build.string() + ".sig"));
  ASSERT_EQ(tool({"sign", (keys / "update.key").string(), build.string()}).status, 0);
  EXPECT_EQ(tool({"verify", (keys / "update.key").string(), build.string()}).status, 1);
  EXPECT_EQ(tool({"verify", "no-such-key", build.string()}).status, 1);
  EXPECT_EQ(tool({"verify", (keys / "update.pub").string(), "missing"}).status, 1);

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"keygen"},
                                               {"sign", "a"},
                                               {"verify", "a", "b", "c"},
                                               {"publish", "x"}})
    EXPECT_EQ(tool(args).status, 2);
  EXPECT_EQ(tool({"--help"}).status, 0);
}

}  // namespace
}  // namespace zk
