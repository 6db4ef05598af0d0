/*
 * Creates random tokens and checks a presented one by hashing it and comparing with the digest in
 * the registry. A new token is returned but not stored here, so the caller must save its
 * FwdTokenDigest before FwdTokenAccepted can match it.
 */
#include "settings/fwd_token.hpp"

#include <sodium.h>

#include <stdexcept>

#include "settings/registry.hpp"

namespace zk {
namespace {

constexpr const char* kSettings = "kioskSettings";
constexpr std::size_t kTokenBytes = 32;

void initSodium() {
  // A repeated sodium_init returns 1, which is no failure, so callers need not track whether it
  // ran.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and pop_back leaves
  // 64.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

}  // namespace

std::string NewFwdToken() {
  initSodium();
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  const std::string token = hex(bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

std::string FwdTokenDigest(std::string_view token) {
  initSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return hex(digest, sizeof digest);
}

bool FwdTokenConfigured() {
  return !ReadRegistry(kSettings, kFwdTokenSHA256).empty();
}

bool FwdTokenAccepted(std::string_view presented) {
  const std::string stored = ReadRegistry(kSettings, kFwdTokenSHA256);
  if (stored.empty()) return false;
  // The comparison is byte for byte, so a stored digest in uppercase hex would never match.
  const std::string digest = FwdTokenDigest(presented);
  // The digest's length is public; only its contents must not leak through timing.
  return stored.size() == digest.size() &&
         sodium_memcmp(stored.data(), digest.data(), digest.size()) == 0;
}

}  // namespace zk
