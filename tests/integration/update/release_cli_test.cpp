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

// Runs the release tool as a child process and checks its exit status, its output and the files it
// leaves. Each test begins with keygen in a temporary folder of its own, because sign needs the
// secret key file and verify the public key. Signing writes a .sig beside the build, and the tests
// read keys and signature back with the functions from update/signature.hpp, so the tool and that
// code must agree on the formats. Status 0 means done, 1 a refusal and 2 wrong usage.
const std::string kTool = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-release";

class ReleaseTool : public ::testing::Test {
 protected:
  // Each element reaches the tool as one argument, without a shell to split it, so an empty
  // version or one with a space arrives as it is.
  testing::ProcessResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProcess(argv, {}, dir.path());
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the tool is run.
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) { return testing::Process::readFile(path); }

  // Declared before keys and build, whose initializers call dir.path(); members are initialized in
  // the order of declaration.
  testing::TempDir dir;
  fs::path keys = dir.path() / "keys";
  fs::path build = dir.path() / "zerkiosk";
};

TEST_F(ReleaseTool, KeygenWritesAPrivateSecretKeyAndNeverReplacesOne) {
  const auto made = tool({"keygen", keys.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // The mask keeps the nine permission bits; only the owner may read and write the secret key.
  EXPECT_EQ(fs::status(keys / "update.key").permissions() & fs::perms::all, fs::perms(0600));
  const auto publicKey = KeyFromBase64(read(keys / "update.pub"), kUpdatePublicKeyBytes);
  ASSERT_TRUE(publicKey.has_value());
  EXPECT_TRUE(KeyFromBase64(read(keys / "update.key"), kUpdateSecretKeyBytes).has_value());
  // The public key as a kiosk's UpdatePublicKey setting takes it.
  EXPECT_NE(made.out.find(KeyToBase64(*publicKey) + "\n"), std::string::npos) << made.out;

  // Read before the second keygen, so that the last check can tell that the refused run left the
  // key as it was.
  const std::string secret = read(keys / "update.key");
  const auto again = tool({"keygen", keys.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("update.key"), std::string::npos) << again.err;
  EXPECT_EQ(read(keys / "update.key"), secret);
}

TEST_F(ReleaseTool, ASignedBuildVerifiesForItsVersionOnly) {
  ASSERT_EQ(tool({"keygen", keys.string()}).status, 0);
  write(build, "#!/bin/sh\necho zervo.1.0.3.100\n");
  const auto signed_ =
      tool({"sign", (keys / "update.key").string(), build.string(), "zervo.1.0.3.100"});
  ASSERT_EQ(signed_.status, 0) << signed_.err;
  // What the kiosk checks after its download: the .sig beside the build names the version that
  // the update key signed with the build's digest.
  const auto signature = ReadBuildSignature(read(build.string() + ".sig"));
  // Ends the test here if the .sig cannot be read, before the optional is dereferenced.
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(signature->version, "zervo.1.0.3.100");
  const auto publicKey = KeyFromBase64(read(keys / "update.pub"), kUpdatePublicKeyBytes);
  EXPECT_TRUE(VerifyBuild(*signature, Sha256Of(read(build)), *publicKey));

  const std::string base64 = KeyToBase64(*publicKey);
  // The key can be given as a file's path or as the Base64 text itself.
  for (const std::string& key : {(keys / "update.pub").string(), base64}) {
    const auto good = tool({"verify", key, build.string(), "zervo.1.0.3.100"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, build.string() + ": signature good for version zervo.1.0.3.100\n");
  }
  // Key, build and signature are still the good ones; only the version asked for differs, so the
  // refusal comes from the version.
  const auto otherVersion = tool({"verify", base64, build.string(), "zervo.1.0.3.101"});
  EXPECT_EQ(otherVersion.status, 1);
  EXPECT_NE(otherVersion.err.find(".sig is for version zervo.1.0.3.100, not zervo.1.0.3.101"),
            std::string::npos)
      << otherVersion.err;

  // The build now differs by one digit while its .sig stays. The version asked for is the one
  // signed, so the version check passes and the signature check has to refuse.
  write(build, "#!/bin/sh\necho zervo.1.0.3.101\n");
  const auto changed = tool({"verify", base64, build.string(), "zervo.1.0.3.100"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("is not this key's signature"), std::string::npos) << changed.err;

  // Signing again replaces the signature.
  ASSERT_EQ(
      tool({"sign", (keys / "update.key").string(), build.string(), "zervo.1.0.3.101"}).status, 0);
  // This is the changed build from above, so it can only verify if the new .sig has taken the old
  // one's place.
  EXPECT_EQ(tool({"verify", base64, build.string(), "zervo.1.0.3.101"}).status, 0);
}

TEST_F(ReleaseTool, RefusesWhatIsNoKeyNoVersionAndBadUsage) {
  ASSERT_EQ(tool({"keygen", keys.string()}).status, 0);
  write(build, "build");
  const std::string secret = (keys / "update.key").string();
  const std::string pub = (keys / "update.pub").string();
  // A public key is no secret key, and the other way round.
  EXPECT_EQ(tool({"sign", pub, build.string(), "zervo.1"}).status, 1);
  // The three are an empty version, one with a space, and one of 301 characters.
  for (const std::string& version :
       {std::string(), std::string("zervo 1"), "v" + std::string(300, '9')}) {
    const auto refused = tool({"sign", secret, build.string(), version});
    EXPECT_EQ(refused.status, 1) << version;
    EXPECT_NE(refused.err.find("is no version"), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(build.string() + ".sig"));
  // A good signature has to exist first, so that the refusals below come from the key or the
  // missing build and not from a missing .sig.
  ASSERT_EQ(tool({"sign", secret, build.string(), "zervo.1"}).status, 0);
  EXPECT_EQ(tool({"verify", secret, build.string(), "zervo.1"}).status, 1);
  EXPECT_EQ(tool({"verify", "no-such-key", build.string(), "zervo.1"}).status, 1);
  EXPECT_EQ(tool({"verify", pub, "missing", "zervo.1"}).status, 1);

  // No command, too few or too many arguments, and an unknown command all count as wrong usage:
  // verify, for one, takes exactly three arguments, and both two and four are refused.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"keygen"},
                                               {"sign", "a", "b"},
                                               {"verify", "a", "b"},
                                               {"verify", "a", "b", "c", "d"},
                                               {"publish", "x"}})
    EXPECT_EQ(tool(args).status, 2);
  EXPECT_EQ(tool({"--help"}).status, 0);
}

}  // namespace
}  // namespace zk
