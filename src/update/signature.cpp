/*
 * Makes and checks the signature file that ties a version to a build's digest. SignBuild and
 * VerifyBuild both rebuild the signed text through signedMessage, so any change there invalidates
 * signatures already published. The digest they take is the raw output of Sha256, fed in pieces or
 * in one go by Sha256Of. ReadBuildSignature splits a file into the parts VerifyBuild needs, and
 * the Base64 pair converts raw keys to and from text.
 */
#include "update/signature.hpp"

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
  // For text of blanks only, min turns npos into the full length and empties the view; below, npos
  // + 1 wraps to 0, so a suffix of length 0 is removed.
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  text.remove_suffix(text.size() - (text.find_last_not_of(kBlanks) + 1));
  return text;
}

// What is signed: a fixed heading (so no other signed text can pass for a build's), the version
// and the build's digest.
std::string signedMessage(std::string_view version, std::string_view sha256) {
  // The digest is raw and may itself contain newlines; the parts stay distinct because
  // IsVersionText admits no newline in a version and the digest has a fixed length.
  return "zerkiosk build\n" + std::string(version) + "\n" + std::string(sha256);
}

}  // namespace

// libsodium writes and reads these lengths through bare pointers, so a constant that disagreed
// would overrun the strings sized by it.
static_assert(kUpdatePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kUpdateSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kUpdateSignatureBytes == crypto_sign_BYTES);
static_assert(kSha256Bytes == crypto_hash_sha256_BYTES);

UpdateKeyPair NewUpdateKeyPair() {
  initSodium();
  UpdateKeyPair pair{std::string(kUpdatePublicKeyBytes, '\0'),
                     std::string(kUpdateSecretKeyBytes, '\0')};
  crypto_sign_keypair(bytes(pair.publicKey), bytes(pair.secretKey));
  return pair;
}

Sha256::Sha256() {
  initSodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::string_view piece) {
  crypto_hash_sha256_update(&state_, bytes(piece), piece.size());
}

std::string Sha256::digest() {
  std::string digest(kSha256Bytes, '\0');
  crypto_hash_sha256_final(&state_, bytes(digest));
  return digest;
}

std::string Sha256Of(std::string_view text) {
  Sha256 hash;
  hash.update(text);
  return hash.digest();
}

bool IsVersionText(std::string_view version) {
  // Bytes above 127 fail either way: as negative values on the first comparison where char is
  // signed, on the second where it is not.
  return !version.empty() && version.size() <= kMaxVersionBytes &&
         std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 127; });
}

std::string SignBuild(std::string_view version, std::string_view sha256,
                      std::string_view secretKey) {
  if (secretKey.size() != kUpdateSecretKeyBytes)
    throw std::invalid_argument("a secret key has " + std::to_string(kUpdateSecretKeyBytes) +
                                " bytes, not " + std::to_string(secretKey.size()));
  if (sha256.size() != kSha256Bytes) throw std::invalid_argument("no SHA-256 digest");
  if (!IsVersionText(version))
    throw std::invalid_argument("\"" + std::string(version) + "\" is no version");
  initSodium();
  const std::string message = signedMessage(version, sha256);
  std::string file(kUpdateSignatureBytes, '\0');
  // Fills exactly the 64 bytes reserved; the version then follows without a separator, so "1.2.3"
  // gives a 69-byte file.
  crypto_sign_detached(bytes(file), nullptr, bytes(message), message.size(), bytes(secretKey));
  return file.append(version);
}

std::optional<BuildSignature> ReadBuildSignature(std::string_view file) {
  // Exactly 64 bytes is refused too, since no version would follow. The rest is taken untrimmed,
  // so a trailing newline makes the version invalid.
  if (file.size() <= kUpdateSignatureBytes) return std::nullopt;
  BuildSignature signature{std::string(file.substr(0, kUpdateSignatureBytes)),
                           std::string(file.substr(kUpdateSignatureBytes))};
  if (!IsVersionText(signature.version)) return std::nullopt;
  return signature;
}

bool VerifyBuild(const BuildSignature& signature, std::string_view sha256,
                 std::string_view publicKey) {
  if (signature.signature.size() != kUpdateSignatureBytes ||
      publicKey.size() != kUpdatePublicKeyBytes || sha256.size() != kSha256Bytes)
    return false;
  initSodium();
  const std::string message = signedMessage(signature.version, sha256);
  return crypto_sign_verify_detached(bytes(signature.signature), bytes(message), message.size(),
                                     bytes(publicKey)) == 0;
}

std::string KeyToBase64(std::string_view key) {
  // The encoded length counts the terminating NUL: a 32-byte key needs 44 characters plus one, and
  // the resize drops that last byte.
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
  // Text that decodes to more than size bytes fails in the call, and a shorter key is caught by
  // length. Because end is passed, decoding may stop early at a foreign character without an
  // error, hence the comparison with the text's end.
  if (sodium_base642bin(bytes(key), key.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size)
    return std::nullopt;
  return key;
}

}  // namespace zk
