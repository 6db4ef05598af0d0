/*
 * Prepares what execve() needs: a filtered copy of the environment as owned strings, and
 * null-terminated arrays of pointers into such strings.
 */
#include "host/environment.hpp"

#include <unistd.h>

#include <algorithm>

namespace zk {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  // These pointers go stale if a string is changed or the vector reallocates, so the texts must
  // stay untouched afterwards.
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> names) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The whole name is compared, so removing "PATH" keeps "PATH_X=1". An entry without '=' counts
    // as a name in full.
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) kept.emplace_back(text);
  }
  return kept;
}

ExecTexts::ExecTexts(std::vector<std::string>& argv, std::vector<std::string>& environment)
    : argv_(pointers(argv)), envp_(pointers(environment)) {}

}  // namespace zk
