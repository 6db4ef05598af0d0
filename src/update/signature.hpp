// Ed25519 signatures that bind a build to its version: how a build is signed for release and how
// the kiosk checks a downloaded build before it runs it. The signed message names the version and
// the build's SHA-256, so a validly signed build cannot be published under another version.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::size_t kUpdatePublicKeyBytes = 32;
inline constexpr std::size_t kUpdateSecretKeyBytes = 64;
inline constexpr std::size_t kUpdateSignatureBytes = 64;
inline constexpr std::size_t kSha256Bytes = 32;
// A version longer than this, or one with blanks or control characters, is no version.
inline constexpr std::size_t kMaxVersionBytes = 128;

// Raw key bytes.
struct UpdateKeyPair {
  std::string publicKey;
  std::string secretKey;
};

UpdateKeyPair NewUpdateKeyPair();

// SHA-256 of bytes fed piece by piece.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view piece);
  std::string digest();  // kSha256Bytes raw bytes; call once

 private:
  crypto_hash_sha256_state state_;
};

std::string Sha256Of(std::string_view bytes);

// Printable ASCII without blanks, 1 to kMaxVersionBytes long.
bool IsVersionText(std::string_view version);

// The signature file published beside a build ("<build>.sig"): the 64 bytes of the signature of
// version and SHA-256, followed by the version itself, so that a kiosk can say which version a
// refused signature was made for.
struct BuildSignature {
  std::string signature;
  std::string version;
};

// The signature file's bytes. Throws std::invalid_argument for a secret key that is not
// kUpdateSecretKeyBytes long, a digest that is not kSha256Bytes long or a version that is no
// IsVersionText.
std::string SignBuild(std::string_view version, std::string_view sha256,
                      std::string_view secretKey);

// Nothing for a file that is no signature file (too short, or no version after the signature).
std::optional<BuildSignature> ReadBuildSignature(std::string_view file);

// Whether signature is publicKey's signature of its version and this SHA-256; false for keys of
// the wrong length.
bool VerifyBuild(const BuildSignature& signature, std::string_view sha256,
                 std::string_view publicKey);

// Standard Base64 with padding, as keys are written in settings and key files.
std::string KeyToBase64(std::string_view key);
// The bytes of a standard Base64 text of exactly `size` bytes (surrounding blanks and line ends
// ignored); nothing for any other text.
std::optional<std::string> KeyFromBase64(std::string_view text, std::size_t size);

}  // namespace zk
