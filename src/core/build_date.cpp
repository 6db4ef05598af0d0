// The build date of this executable (UTC), set by the build for this file alone.
#include "core/globals.hpp"

namespace zk {

const std::string_view glBuildDate = ZK_BUILD_DATE;

}  // namespace zk
