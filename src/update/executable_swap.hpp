// Puts a new build in place of the running executable: the running file is renamed aside rather
// than overwritten, so the process keeps its image and a failure can be rolled back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zk {

// Renames from to to; the error on failure. Tests replace it to make a step fail.
using RenameFile = std::function<std::error_code(const std::filesystem::path& from,
                                                 const std::filesystem::path& to)>;

std::error_code RenameOnDisk(const std::filesystem::path& from, const std::filesystem::path& to);

// ".<name>.new" and ".<name>.old" beside the executable.
std::filesystem::path NewExecutablePath(const std::filesystem::path& executable);
std::filesystem::path OldExecutablePath(const std::filesystem::path& executable);

// Writes bytes to ".<name>.new" (mode 0755) and flushes it to disk, renames the executable to
// ".<name>.old" (after deleting a leftover one), renames the new file to the executable's name
// and deletes the old file. When the last rename fails the old file is renamed back; the text
// names both failures if that fails too. Returns the failure's text, nothing on success.
std::optional<std::string> ReplaceExecutable(const std::filesystem::path& executable,
                                             std::string_view bytes,
                                             const RenameFile& rename = RenameOnDisk);

}  // namespace zk
