#include "update/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace zk {
namespace {

// sodium_init is safe to call again and from several threads; it fails only when the system has
// no source of randomness, which nothing here can work around.
void initSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  text.remove_suffix(text.size() - (text.find_last_not_of(kBlanks) + 1));
  return text;
}

}  // namespace

static_assert(kUpdatePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kUpdateSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kUpdateSignatureBytes == crypto_sign_BYTES);

UpdateKeyPair NewUpdateKeyPair() {
  initSodium();
  UpdateKeyPair pair{std::string(kUpdatePublicKeyBytes, '\0'),
                     std::string(kUpdateSecretKeyBytes, '\0')};
  crypto_sign_keypair(bytes(pair.publicKey), bytes(pair.secretKey));
  return pair;
}

std::string SignUpdate(std::string_view message, std::string_view secretKey) {
  if (secretKey.size() != kUpdateSecretKeyBytes)
    throw std::invalid_argument("a secret key has " + std::to_string(kUpdateSecretKeyBytes) +
                                " bytes, not " + std::to_string(secretKey.size()));
  initSodium();
  std::string signature(kUpdateSignatureBytes, '\0');
  crypto_sign_detached(bytes(signature), nullptr, bytes(message), message.size(), bytes(secretKey));
  return signature;
}

bool VerifyUpdate(std::string_view message, std::string_view signature,
                  std::string_view publicKey) {
  if (signature.size() != kUpdateSignatureBytes || publicKey.size() != kUpdatePublicKeyBytes)
    return false;
  initSodium();
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(),
                                     bytes(publicKey)) == 0;
}

std::string KeyToBase64(std::string_view key) {
  std::string text(sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes(key), key.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::optional<std::string> KeyFromBase64(std::string_view text, std::size_t size) {
  text = trimmed(text);
  std::string key(size, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes(key), key.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size)
    return std::nullopt;
  return key;
}

}  // namespace zk
