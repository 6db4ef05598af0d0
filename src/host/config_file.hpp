// The optional JSON configuration file named with -config.
#pragma once

#include <string>

namespace zk {

struct ConfigFileResult {
  enum class Outcome { Loaded, Unreadable, Invalid };
  Outcome outcome = Outcome::Loaded;
  std::string error;  // the read error or the decoder's text
};

// Reads the file and decodes it over the MiniSvrConfig defaults into glSysConfig: keys the file
// lacks keep their defaults, unknown keys are ignored. glSysConfig is left alone on failure.
ConfigFileResult ReadConfigFile(const std::string& path);

}  // namespace zk
