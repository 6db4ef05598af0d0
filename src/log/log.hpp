// The three levelled log calls and the process's standard logger.
//
// Standard-logger lines read "YYYY/MM/DD hh:mm:ss message\n" (local time). Until InitLogWriter
// points the standard logger at the log file they go to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#define ZK_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))

namespace zk {

// Development builds write "Debug <message>" through the standard logger; production drops it.
void LOGDebug(const char* fmt, ...) ZK_PRINTF_FORMAT;
// Whether LOGDebug writes anything in this build: a caller may spare building a line otherwise.
bool DebugLogged();
// To the service wrapper's logger (glLog) when there is one, else as LOGDebug("Info %s").
void LOGInfo(const char* fmt, ...) ZK_PRINTF_FORMAT;
// To the service wrapper's logger (glLog) when there is one, else as LOGDebug("Error %s").
void LOGError(const char* fmt, ...) ZK_PRINTF_FORMAT;

// The standard logger: one time-stamped line, in every build.
void StdLog(const char* fmt, ...) ZK_PRINTF_FORMAT;
// Writes the line, then ends the process with status 1.
[[noreturn]] void StdLogFatal(const char* fmt, ...) ZK_PRINTF_FORMAT;

// Points the standard logger at the log file of this build (production: the system folder, file
// only; development: the roaming folder, standard error then the file). Needs the application
// folders; cannot fail, as the file is created at the first write.
void InitLogWriter();

// Where standard-logger lines go; called once per complete line, never concurrently.
using LogSink = std::function<void(std::string_view line)>;
// Replaces the standard logger's output (an empty sink means standard error); tests capture lines
// with it.
void SetStdLogOutput(LogSink sink);

struct LoggerSettings;  // log/logger.hpp

namespace detail {

enum class Level { Debug, Info, Error };

// Routes one formatted message the way a production (or development) build does; the public
// calls pass the build's own run mode.
void Route(Level level, bool production, const std::string& message);

// The log file of a production (or development) build.
LoggerSettings LogFileSettings(bool production);
// InitLogWriter for the given run mode.
void InitLogWriter(bool production);

}  // namespace detail
}  // namespace zk

#undef ZK_PRINTF_FORMAT
