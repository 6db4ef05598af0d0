// The executor behind http::Executor, for the code that runs or waits on an I/O loop.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "http/context.hpp"

namespace zk::http {

struct Executor {
  boost::asio::any_io_executor asio;
};

}  // namespace zk::http
