// Build signatures: what a release signs, the kiosk accepts, and nothing else.
#include "update/signature.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zk {
namespace {

TEST(UpdateSignature, AcceptsOnlyTheKeysSignatureOfTheSameBytes) {
  const UpdateKeyPair pair = NewUpdateKeyPair();
  const UpdateKeyPair other = NewUpdateKeyPair();
  const std::string build = "#!/bin/sh\necho zervo.1.0.3.100\n";
  const std::string signature = SignUpdate(build, pair.secretKey);
  ASSERT_EQ(signature.size(), kUpdateSignatureBytes);

  EXPECT_TRUE(VerifyUpdate(build, signature, pair.publicKey));
  std::string tampered = build;
  tampered.back() ^= 1;
  EXPECT_FALSE(VerifyUpdate(tampered, signature, pair.publicKey));
  EXPECT_FALSE(VerifyUpdate(build + " ", signature, pair.publicKey));
  EXPECT_FALSE(VerifyUpdate(build, signature, other.publicKey));
  EXPECT_FALSE(VerifyUpdate(build, SignUpdate(build, other.secretKey), pair.publicKey));
  // Lengths that are no signature or key at all.
  EXPECT_FALSE(VerifyUpdate(build, signature.substr(1), pair.publicKey));
  EXPECT_FALSE(VerifyUpdate(build, signature + "x", pair.publicKey));
  EXPECT_FALSE(VerifyUpdate(build, signature, pair.publicKey.substr(1)));
  EXPECT_FALSE(VerifyUpdate(build, "", ""));
  EXPECT_THROW(SignUpdate(build, pair.publicKey), std::invalid_argument);
}

TEST(UpdateSignature, KeysTravelAsBase64OfTheirExactSize) {
  const UpdateKeyPair pair = NewUpdateKeyPair();
  const std::string text = KeyToBase64(pair.publicKey);
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(KeyFromBase64(text, kUpdatePublicKeyBytes), pair.publicKey);
  EXPECT_EQ(KeyFromBase64(" " + text + "\r\n", kUpdatePublicKeyBytes), pair.publicKey);
  EXPECT_EQ(KeyFromBase64(KeyToBase64(pair.secretKey), kUpdateSecretKeyBytes), pair.secretKey);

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
