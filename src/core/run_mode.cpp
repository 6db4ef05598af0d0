// The run mode of this executable: ZK_RUN_MODE of the build unless the executable compiles this
// file itself with another ZK_RUN_MODE_VALUE (the development-mode kiosk of the test build).
#include "core/globals.hpp"

#ifndef ZK_RUN_MODE_VALUE
#define ZK_RUN_MODE_VALUE ZK_RUN_MODE
#endif

namespace zk {

const std::string_view glRunMode = ZK_RUN_MODE_VALUE;

}  // namespace zk
