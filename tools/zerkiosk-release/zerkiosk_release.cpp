// zerkiosk-release: the update key pair and the signatures that let a kiosk accept a build.
// The secret key stays on the release machine; kiosks get the public key (kioskSettings
// UpdatePublicKey) and accept only builds whose FILE.sig it verifies for the version they are
// offered, which must be newer than the one they run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/signature.hpp"
#include "update/version_ordinal.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "zerkiosk-release";
constexpr const char* kSecretKeyFile = "update.key";
constexpr const char* kPublicKeyFile = "update.pub";

using Args = std::vector<std::string>;

int fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\n";
  return kExitFailed;
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Never replaces a file: an overwritten secret key would orphan every kiosk that trusts it.
std::optional<std::string> writeNewFile(const fs::path& path, const std::string& bytes,
                                        mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return "cannot create " + path.string() + ": " + std::strerror(errno);
  // The mode given to open() is narrowed by the umask, never widened; fchmod makes it exact.
  const bool written =
      ::fchmod(fd, mode) == 0 &&
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
      ::fsync(fd) == 0;
  const int saved = errno;
  if (::close(fd) != 0 || !written) {
    fs::remove(path);
    return "cannot write " + path.string() + ": " + std::strerror(written ? errno : saved);
  }
  return std::nullopt;
}

// A key from a file holding its Base64 (as keygen writes it), or, for a public key, from the
// Base64 itself as kioskSettings UpdatePublicKey holds it.
std::optional<std::string> readKey(const std::string& source, std::size_t size, bool textAllowed) {
  if (const auto text = readFile(source)) return KeyFromBase64(*text, size);
  return textAllowed ? KeyFromBase64(source, size) : std::nullopt;
}

int keygen(const Args& args) {
  const fs::path dir = args[0];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
  const UpdateKeyPair pair = NewUpdateKeyPair();
  if (auto err = writeNewFile(dir / kSecretKeyFile, KeyToBase64(pair.secretKey) + "\n", 0600))
    return fail(*err);
  if (auto err = writeNewFile(dir / kPublicKeyFile, KeyToBase64(pair.publicKey) + "\n", 0644))
    return fail(*err);
  std::cout << "secret key: " << (dir / kSecretKeyFile).string() << " (keep it off the kiosks)\n"
            << "public key: " << (dir / kPublicKeyFile).string() << "\n"
            << KeyToBase64(pair.publicKey) << "\n";
  return kExitOk;
}

// The SHA-256 of a file, read a piece at a time.
std::optional<std::string> digestOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 digest;
  std::string piece(1 << 16, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    digest.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
  if (in.bad()) return std::nullopt;
  return digest.digest();
}

// The version a kiosk orders: printable, without blanks, its numbers of at most 255 digits.
bool orderable(const std::string& version) {
  try {
    VersionOrdinal(version);
    return IsVersionText(version);
  } catch (const std::invalid_argument&) {
    return false;
  }
}

int sign(const Args& args) {
  const auto secretKey = readKey(args[0], kUpdateSecretKeyBytes, false);
  if (!secretKey) return fail(args[0] + " holds no secret key");
  const std::string& version = args[2];
  if (!orderable(version)) return fail("\"" + version + "\" is no version");
  const auto digest = digestOf(args[1]);
  if (!digest) return fail("cannot read " + args[1]);
  const fs::path signature = args[1] + ".sig";
  std::error_code ec;
  fs::remove(signature, ec);
  if (auto err = writeNewFile(signature, SignBuild(version, *digest, *secretKey), 0644))
    return fail(*err);
  std::cout << signature.string() << " (version " << version << ")\n";
  return kExitOk;
}

int verify(const Args& args) {
  const auto publicKey = readKey(args[0], kUpdatePublicKeyBytes, true);
  if (!publicKey) return fail(args[0] + " is no public key");
  const auto digest = digestOf(args[1]);
  if (!digest) return fail("cannot read " + args[1]);
  const auto file = readFile(args[1] + ".sig");
  if (!file) return fail("cannot read " + args[1] + ".sig");
  const auto signature = ReadBuildSignature(*file);
  if (!signature) return fail(args[1] + ".sig is no build signature");
  if (signature->version != args[2])
    return fail(args[1] + ".sig is for version " + signature->version + ", not " + args[2]);
  if (!VerifyBuild(*signature, *digest, *publicKey))
    return fail(args[1] + ".sig is not this key's signature of " + args[1]);
  std::cout << args[1] << ": signature good for version " << args[2] << "\n";
  return kExitOk;
}

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  std::size_t argCount;
  int (*run)(const Args& args);
};

constexpr Command kCommands[] = {
    {"keygen", "DIR", "write a new key pair: DIR/update.key (secret, 0600) and DIR/update.pub", 1,
     keygen},
    {"sign", "SECRETKEY FILE VERSION", "write FILE.sig, the signature of FILE as version VERSION",
     3, sign},
    {"verify", "PUBLICKEY FILE VERSION",
     "check that FILE.sig is the public key's (its file, or its Base64) signature of FILE as "
     "version VERSION",
     3, verify},
};

int usage(std::ostream& out, int status) {
  out << "usage: " << kProgram << " COMMAND ARGS\n\ncommands:\n";
  for (const auto& c : kCommands)
    out << "  " << c.name << " " << c.usage << "\n      " << c.help << "\n";
  return status;
}

int run(const Args& args) {
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))
    return usage(std::cout, kExitOk);
  for (const auto& c : kCommands) {
    if (args.empty() || args[0] != c.name) continue;
    const Args rest(args.begin() + 1, args.end());
    if (rest.size() != c.argCount) return usage(std::cerr, kExitUsage);
    return c.run(rest);
  }
  return usage(std::cerr, kExitUsage);
}

}  // namespace
}  // namespace zk

int main(int argc, char** argv) {
  return zk::run(zk::Args(argv + 1, argv + argc));
}
