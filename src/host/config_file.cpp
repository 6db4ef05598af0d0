/*
 * Loads the configuration in two stages, reading the whole file into memory and then decoding it
 * into a local record. The shared glSysConfig is written only after both succeed, so other readers
 * never meet a partly decoded configuration.
 */
#include "host/config_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/globals.hpp"

namespace zk {
namespace {

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice; a failed open leaves -1, which the destructor skips.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Appends the whole file to `out`; the error text when it cannot be read.
std::optional<std::string> readWhole(const std::string& path, std::string& out) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return "open " + path + ": " + std::strerror(errno);
  char buffer[4096];
  while (true) {
    // A read may return fewer bytes than asked for, so only 0 means the end of the file. A read
    // interrupted by a signal (EINTR) goes round the loop again; other errors end it.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return {};
    if (n > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      return "read " + path + ": " + std::strerror(errno);
  }
}

}  // namespace

ConfigFileResult ReadConfigFile(const std::string& path) {
  std::string contents;
  if (auto error = readWhole(path, contents))
    return {ConfigFileResult::Outcome::Unreadable, std::move(*error)};
  MiniSvrConfig config;
  try {
    decode(contents, config);
  } catch (const DecodeError& e) {
    return {ConfigFileResult::Outcome::Invalid, e.what()};
  }
  glSysConfig.set(std::move(config));
  return {};
}

}  // namespace zk
