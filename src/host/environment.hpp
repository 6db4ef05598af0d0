// The process's environment and arguments as execve() takes them, for starting a build.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// This process's environment ("NAME=value" entries) without the variables named.
std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> names);

// Null-terminated pointer arrays over texts that outlive them; made before a fork, so that the
// child only calls execve.
class ExecTexts {
 public:
  ExecTexts(std::vector<std::string>& argv, std::vector<std::string>& environment);
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace zk
