#include "log/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "core/control_chars.hpp"
#include "core/globals.hpp"
#include "log/logger.hpp"

namespace zk {
namespace {

std::string vformat(const char* fmt, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  return text;
}

// One write(2) per line where the kernel allows, so lines from several processes stay whole.
void writeStderr(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string stdLogLine(const std::string& message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, stampLength);
  line += message;
  if (line.back() != '\n') line += '\n';
  return line;
}

// The standard logger's output. Never destroyed: lines may still be logged while the process
// exits.
struct StdOutput {
  std::mutex mu;
  LogSink sink;
};

StdOutput& stdOutput() {
  static auto* output = new StdOutput;
  return *output;
}

void stdLog(const std::string& message) {
  const std::string line = stdLogLine(EscapeControlChars(message, EntryLayout::items));
  StdOutput& output = stdOutput();
  std::lock_guard lock(output.mu);
  if (output.sink) {
    output.sink(line);
  } else {
    writeStderr(line);
  }
}

}  // namespace

void SetStdLogOutput(LogSink sink) {
  StdOutput& output = stdOutput();
  std::unique_lock lock(output.mu);
  std::swap(output.sink, sink);
  lock.unlock();
  // The old sink may own a file writer whose shutdown should not hold up other loggers.
  sink = nullptr;
}

namespace detail {

void Route(Level level, bool production, const std::string& message) {
  if (level == Level::Debug) {
    if (!production) stdLog("Debug " + message);
    return;
  }
  const bool info = level == Level::Info;
  if (ServiceLogger* service = glLog.load()) {
    // The journal, or a terminal.
    const std::string text = EscapeControlChars(message, EntryLayout::items);
    info ? service->Info(text) : service->Error(text);
  } else {
    Route(Level::Debug, production, (info ? "Info " : "Error ") + message);
  }
}

LoggerSettings LogFileSettings(bool production) {
  LoggerSettings settings;
  if (production) {
    settings.Filename = std::filesystem::path(glAppDirSystem.get()) / "log" / "zerkiosk.log";
    settings.MaxSize = 100;
    settings.MaxBackups = 50;
  } else {
    settings.Filename = std::filesystem::path(glAppDirGlobal.get()) / "log" / "zerkiosk_debug.log";
    settings.MaxSize = 10;
    settings.MaxBackups = 5;
  }
  settings.MaxAge = 1;
  settings.LocalTime = true;
  settings.Compress = true;
  settings.LogEndCharacter = 0x03;
  return settings;
}

void InitLogWriter(bool production) {
  // Still before the file: in development builds this line reaches standard error only.
  Route(Level::Info, production, "InitLogWriter");
  auto file = std::make_shared<Logger>(LogFileSettings(production));
  SetStdLogOutput([file, toStderr = !production](std::string_view line) {
    if (toStderr) writeStderr(line);
    file->Write(line);  // a failing disk loses the line; the kiosk carries on
  });
}

}  // namespace detail

void InitLogWriter() {
  detail::InitLogWriter(is_production());
}

#define ZK_FORMAT_VARIADIC(fmt, message)          \
  va_list args;                                   \
  va_start(args, fmt);                            \
  const std::string message = vformat(fmt, args); \
  va_end(args)

bool DebugLogged() {
  return !is_production();
}

void LOGDebug(const char* fmt, ...) {
  if (!DebugLogged()) return;
  ZK_FORMAT_VARIADIC(fmt, message);
  detail::Route(detail::Level::Debug, is_production(), message);
}

void LOGInfo(const char* fmt, ...) {
  ZK_FORMAT_VARIADIC(fmt, message);
  detail::Route(detail::Level::Info, is_production(), message);
}

void LOGError(const char* fmt, ...) {
  ZK_FORMAT_VARIADIC(fmt, message);
  detail::Route(detail::Level::Error, is_production(), message);
}

void StdLog(const char* fmt, ...) {
  ZK_FORMAT_VARIADIC(fmt, message);
  stdLog(message);
}

void StdLogFatal(const char* fmt, ...) {
  ZK_FORMAT_VARIADIC(fmt, message);
  stdLog(message);
  // Like an immediate exit: no destructors race with other threads, but buffered output is kept.
  std::fflush(nullptr);
  std::_Exit(1);
}

#undef ZK_FORMAT_VARIADIC

}  // namespace zk
