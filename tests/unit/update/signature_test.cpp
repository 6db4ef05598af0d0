// Build signatures: what a release signs, the kiosk accepts, and nothing else.
#include "update/signature.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zk {
namespace {

// Signs one build, then changes one thing at a time (build, key, version, lengths) so that each
// refusal has a single cause.
TEST(UpdateSignature, AcceptsOnlyTheKeysSignatureOfTheSameBuildAndVersion) {
  const UpdateKeyPair pair = NewUpdateKeyPair();
  const UpdateKeyPair other = NewUpdateKeyPair();
  const std::string build = "#!/bin/sh\necho zervo.1.0.3.100\n";
  const std::string digest = Sha256Of(build);
  const std::string file = SignBuild("zervo.1.0.3.100", digest, pair.secretKey);
  // The file's length is the signature's fixed size plus one byte for each character of the
  // version: "zervo.1.0.3.100" has 15.
  ASSERT_EQ(file.size(), kUpdateSignatureBytes + 15);
  const auto signature = ReadBuildSignature(file);
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(signature->version, "zervo.1.0.3.100");
  EXPECT_TRUE(VerifyBuild(*signature, digest, pair.publicKey));

  std::string tampered = build;
  // Flips the lowest bit of the last byte, so '\n' (0x0A) becomes 0x0B: the length stays the same
  // and only the digest can tell.
  tampered.back() ^= 1;
  EXPECT_FALSE(VerifyBuild(*signature, Sha256Of(tampered), pair.publicKey));
  EXPECT_FALSE(VerifyBuild(*signature, digest, other.publicKey));
  // The version is part of what is signed: a signature relabelled for another version fails.
  BuildSignature relabelled = *signature;
  relabelled.version = "zervo.1.0.3.101";
  EXPECT_FALSE(VerifyBuild(relabelled, digest, pair.publicKey));
  EXPECT_FALSE(
      VerifyBuild(*ReadBuildSignature(SignBuild("zervo.1.0.3.100", digest, other.secretKey)),
                  digest, pair.publicKey));
  // Lengths that are no signature, digest or key at all.
  BuildSignature shortened = *signature;
  shortened.signature.pop_back();
  EXPECT_FALSE(VerifyBuild(shortened, digest, pair.publicKey));
  EXPECT_FALSE(VerifyBuild(*signature, digest.substr(1), pair.publicKey));
  EXPECT_FALSE(VerifyBuild(*signature, digest, pair.publicKey.substr(1)));
  EXPECT_THROW(SignBuild("zervo.1.0.3.100", digest, pair.publicKey), std::invalid_argument);
  // The build itself in place of its digest: its text is 31 bytes, one short of a SHA-256 digest.
  // Signing throws on a wrong length, where verifying returns false.
  EXPECT_THROW(SignBuild("zervo.1.0.3.100", build, pair.secretKey), std::invalid_argument);
}

TEST(UpdateSignature, ASignatureFileNamesAVersion) {
  const UpdateKeyPair pair = NewUpdateKeyPair();
  const std::string digest = Sha256Of("build");
  // Empty, a blank, a line break and a control character: none of them may get into a signed
  // version.
  for (const char* version : {"", "zervo 1.0", "zervo.1.0\n", "zervo.\x01"})
    EXPECT_THROW(SignBuild(version, digest, pair.secretKey), std::invalid_argument) << version;
  EXPECT_THROW(SignBuild(std::string(kMaxVersionBytes + 1, '1'), digest, pair.secretKey),
               std::invalid_argument);
  // The shortest version is one character. Cut back to kUpdateSignatureBytes, the file has no byte
  // left for a version; with a line break added, the version it names is one that signing would
  // refuse as well.
  const std::string signature = SignBuild("1", digest, pair.secretKey);
  EXPECT_FALSE(ReadBuildSignature(signature.substr(0, kUpdateSignatureBytes)).has_value());
  EXPECT_FALSE(ReadBuildSignature(signature + "\n").has_value());
  EXPECT_FALSE(ReadBuildSignature("").has_value());
}

TEST(UpdateSignature, Sha256InPiecesIsTheDigestOfTheWhole) {
  Sha256 pieces;
  pieces.update("ab");
  pieces.update("c");
  const std::string digest = pieces.digest();
  EXPECT_EQ(digest, Sha256Of("abc"));
  // The fixed text catches an error that both ways of hashing share, which comparing them with
  // each other cannot.
  EXPECT_EQ(KeyToBase64(digest), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(UpdateSignature, KeysTravelAsBase64OfTheirExactSize) {
  const UpdateKeyPair pair = NewUpdateKeyPair();
  const std::string text = KeyToBase64(pair.publicKey);
  // Base64 turns every 3 bytes begun into 4 characters: 32 bytes make 11 groups, so 44 characters,
  // the last of them padding.
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(KeyFromBase64(text, kUpdatePublicKeyBytes), pair.publicKey);
  // Blanks and line ends around the key are allowed, because a key file ends with a line break.
  EXPECT_EQ(KeyFromBase64(" " + text + "\r\n", kUpdatePublicKeyBytes), pair.publicKey);
  EXPECT_EQ(KeyFromBase64(KeyToBase64(pair.secretKey), kUpdateSecretKeyBytes), pair.secretKey);

  // 31 and 33 bytes also encode to 44 characters, so the length of the text proves nothing: the
  // decoded size has to be checked.
  const std::string refused[] = {
      "",
      KeyToBase64(pair.publicKey.substr(1)),       // 31 bytes
      KeyToBase64(pair.publicKey + "x"),           // 33 bytes
      KeyToBase64(pair.secretKey),                 // the other key of the pair
      text.substr(0, 43),                          // padding cut
      text.substr(0, 20) + "*" + text.substr(21),  // not Base64
      text + text,
  };
  for (const std::string& t : refused)
    EXPECT_EQ(KeyFromBase64(t, kUpdatePublicKeyBytes), std::nullopt) << t;
}

}  // namespace
}  // namespace zk
