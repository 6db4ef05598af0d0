// The kiosk's command line: single-dash flags before positional words, as in
//   zerkiosk -port 8081 -config kiosk.json version
#pragma once

#include <string>
#include <vector>

namespace zk {

struct CommandLine {
  std::string bind;
  std::string port;
  std::string config;
  std::vector<std::string> words;  // positional words after the flags
};

struct CommandLineResult {
  enum class Outcome { Parsed, Help, Invalid } outcome = Outcome::Parsed;
  CommandLine line;
  std::string error;  // for Invalid: what was wrong, e.g. "flag provided but not defined: -x"
};

// Parses the arguments after the program name. Flags may be written -name value, -name=value or
// with two dashes; parsing stops at the first word that is not a flag or after "--".
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText(const std::string& program);

}  // namespace zk
