/*
 * Turns the argument list into a CommandLine by walking it once from the left. A single table of
 * flags drives both the parser and the usage text, so a new flag needs a CommandLine member and a
 * table row. Help and errors end the walk at once, leaving later arguments unread.
 */
#include "host/command_line.hpp"

#include <array>

namespace zk {
namespace {

struct FlagSpec {
  const char* name;
  const char* help;
  // Pointer to the member that receives the value, which lets the parser store any flag without a
  // branch per name.
  std::string CommandLine::*target;
};

constexpr std::array<FlagSpec, 3> kFlags{{
    {"bind", "Bind IP", &CommandLine::bind},
    {"config", "Config JSON", &CommandLine::config},
    {"port", "Listen port", &CommandLine::port},
}};

const FlagSpec* findFlag(const std::string& name) {
  for (const auto& flag : kFlags)
    if (name == flag.name) return &flag;
  return nullptr;
}

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be a flag and so counts as the first positional word.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    std::string value;
    bool hasValue = false;
    // Only the first '=' splits: "-config=a=b" gives the name "config" and the value "a=b". The
    // value is copied out before resize cuts it off the name. "-port=" counts as having a value,
    // an empty one.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      result.outcome = CommandLineResult::Outcome::Help;
      return result;
    }
    const FlagSpec* flag = findFlag(name);
    if (!flag) {
      result.outcome = CommandLineResult::Outcome::Invalid;
      result.error = "flag provided but not defined: -" + name;
      return result;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        result.outcome = CommandLineResult::Outcome::Invalid;
        result.error = "flag needs an argument: -" + name;
        return result;
      }
      // The next argument is taken whatever it looks like, even with a leading dash, and the index
      // moves past it. When a flag is repeated, the last value stays.
      value = args[++i];
    }
    result.line.*(flag->target) = value;
  }
  result.line.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

std::string UsageText(const std::string& program) {
  std::string text = "Usage of " + program + ":\n";
  for (const auto& flag : kFlags)
    text += std::string("  -") + flag.name + " string\n    \t" + flag.help + "\n";
  return text;
}

}  // namespace zk
