// Ed25519 detached signatures over whole files: how a build is signed for release and how the
// kiosk checks a downloaded build before it replaces itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::size_t kUpdatePublicKeyBytes = 32;
inline constexpr std::size_t kUpdateSecretKeyBytes = 64;
inline constexpr std::size_t kUpdateSignatureBytes = 64;

// Raw key bytes.
struct UpdateKeyPair {
  std::string publicKey;
  std::string secretKey;
};

UpdateKeyPair NewUpdateKeyPair();

// The signature of message. Throws std::invalid_argument when secretKey is not
// kUpdateSecretKeyBytes long.
std::string SignUpdate(std::string_view message, std::string_view secretKey);

// Whether signature is publicKey's signature of message; false for keys or signatures of the
// wrong length.
bool VerifyUpdate(std::string_view message, std::string_view signature, std::string_view publicKey);

// Standard Base64 with padding, as keys are written in settings and key files.
std::string KeyToBase64(std::string_view key);
// The bytes of a standard Base64 text of exactly `size` bytes (surrounding blanks and line ends
// ignored); nothing for any other text.
std::optional<std::string> KeyFromBase64(std::string_view text, std::size_t size);

}  // namespace zk
