#include "update/executable_swap.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zk {
namespace {

namespace fs = std::filesystem;

std::string errnoText(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Closes the descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close is reported.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Written and flushed to the disk before anything is renamed, so a power cut never leaves a
// half-written executable under the real name.
std::optional<std::string> writeDurably(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (fd.get() < 0) return errnoText("cannot create", path);
  // The mode given to open() is narrowed by the umask; the file must be executable.
  if (::fchmod(fd.get(), 0755) != 0) return errnoText("cannot make executable", path);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errnoText("cannot write", path);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return errnoText("cannot flush", path);
  if (fd.close() != 0) return errnoText("cannot close", path);
  return std::nullopt;
}

// The renames reach the disk too; a folder that cannot be synced changes nothing about the
// outcome, so it is not reported.
void syncFolder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

std::string renameText(const fs::path& from, const fs::path& to, const std::error_code& ec) {
  return "rename " + from.string() + " " + to.string() + ": " + ec.message();
}

}  // namespace

std::error_code RenameOnDisk(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

fs::path NewExecutablePath(const fs::path& executable) {
  return executable.parent_path() / ("." + executable.filename().string() + ".new");
}

fs::path OldExecutablePath(const fs::path& executable) {
  return executable.parent_path() / ("." + executable.filename().string() + ".old");
}

std::optional<std::string> ReplaceExecutable(const fs::path& executable, std::string_view bytes,
                                             const RenameFile& rename) {
  if (!executable.has_filename()) return "the running executable is unknown";
  const fs::path fresh = NewExecutablePath(executable);
  const fs::path old = OldExecutablePath(executable);
  if (auto failure = writeDurably(fresh, bytes)) return failure;

  std::error_code ec;
  const auto abandon = [&](std::string text) {
    fs::remove(fresh, ec);
    return text;
  };
  fs::remove(old, ec);
  if (ec) return abandon("cannot remove " + old.string() + ": " + ec.message());
  if (const auto failed = rename(executable, old))
    return abandon(renameText(executable, old, failed));

  if (const auto failed = rename(fresh, executable)) {
    std::string text = renameText(fresh, executable, failed);
    if (const auto back = rename(old, executable))
      text += "; rolling back failed too: " + renameText(old, executable, back);
    return abandon(text);
  }
  // The running image stays mapped after its name is gone; a file that cannot be removed keeps
  // its hidden name until the next update removes it.
  fs::remove(old, ec);
  syncFolder(executable.parent_path());
  return std::nullopt;
}

}  // namespace zk
