// The optional JSON configuration file named with -config.
#pragma once

#include <string>

#include "core/record.hpp"

namespace zk {

struct MiniSvrConfig {
  std::string BindIP = "0.0.0.0";
  std::string BindPort = "9000";
  std::string SodDataSvr = "http://127.0.0.1:8094";
};
ZK_RECORD(MiniSvrConfig, ZK_FIELD(BindIP, "bind_ip"), ZK_FIELD(BindPort, "bind_port"),
          ZK_FIELD(SodDataSvr, "sod_data_svr"));

}  // namespace zk
