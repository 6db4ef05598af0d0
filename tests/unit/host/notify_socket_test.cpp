// The notification protocol against a fake service-manager socket, and the watchdog time-out
// systemd hands the service.
#include "host/notify_socket.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "../../support/notify_listener.hpp"
#include "../../support/process.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using testing::NotifyListener;

constexpr auto kWait = 10s;

TEST(NotifySocket, SendsOneDatagramPerMessageToAnAbstractNameOrAPath) {
  const testing::TempDir dir;
  for (const auto& listener :
       {std::make_unique<NotifyListener>(), std::make_unique<NotifyListener>(dir.path() / "n")}) {
    MaybeFailure error;
    const auto socket = NotifySocket::Open(listener->address(), error);
    ASSERT_TRUE(socket) << listener->address() << ": " << error.value_or("");
    EXPECT_EQ(socket->Send("READY=1"), std::nullopt);
    EXPECT_EQ(socket->Send("WATCHDOG=1"), std::nullopt);
    EXPECT_EQ(listener->receive(kWait), "READY=1") << listener->address();
    EXPECT_EQ(listener->receive(kWait), "WATCHDOG=1") << listener->address();
  }
}

TEST(NotifySocket, UnusableAddressesAndAGoneManager) {
  const std::string tooLong = "@" + std::string(sizeof(sockaddr_un::sun_path), 'x');
  for (const std::string& address :
       {std::string(), std::string("@"), std::string("relative/n"), std::string("/"), tooLong}) {
    MaybeFailure error;
    EXPECT_FALSE(NotifySocket::Open(address, error)) << address;
    EXPECT_TRUE(error.has_value()) << address;
  }
  MaybeFailure error;
  std::unique_ptr<NotifySocket> socket;
  {
    const NotifyListener gone;
    socket = NotifySocket::Open(gone.address(), error);
  }
  ASSERT_TRUE(socket);
  const MaybeFailure failure = socket->Send("READY=1");
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("notify READY=1: ")) << *failure;
}

TEST(NotifySocket, FromEnvironmentOnlyWhenSystemdAskedForIt) {
  const NotifyListener listener;
  MaybeFailure error;
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(NotifySocketFromEnvironment(error));
  EXPECT_FALSE(error);

  setenv("NOTIFY_SOCKET", listener.address().c_str(), 1);
  const auto socket = NotifySocketFromEnvironment(error);
  ASSERT_TRUE(socket) << error.value_or("");
  ASSERT_EQ(socket->Send("READY=1"), std::nullopt);
  EXPECT_EQ(listener.receive(kWait), "READY=1");

  setenv("NOTIFY_SOCKET", "not-a-socket", 1);
  EXPECT_FALSE(NotifySocketFromEnvironment(error));
  EXPECT_TRUE(error);
  unsetenv("NOTIFY_SOCKET");
}

TEST(WatchdogTimeout, FromTheEnvironmentWhenItIsForThisProcess) {
  const std::string self = std::to_string(::getpid());
  struct Case {
    const char* usec;  // null: unset
    std::string pid;   // empty: unset
    std::optional<std::chrono::microseconds> expected;
  };
  const Case cases[] = {
      {nullptr, "", std::nullopt},     {"30000000", "", 30s},     {"30000000", self, 30s},
      {"30000000", "1", std::nullopt},  // another process's watchdog
      {"0", "", std::nullopt},         {"30s", "", std::nullopt}, {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.usec)
      setenv("WATCHDOG_USEC", c.usec, 1);
    else
      unsetenv("WATCHDOG_USEC");
    if (c.pid.empty())
      unsetenv("WATCHDOG_PID");
    else
      setenv("WATCHDOG_PID", c.pid.c_str(), 1);
    EXPECT_EQ(WatchdogTimeoutFromEnvironment(), c.expected)
        << (c.usec ? c.usec : "unset") << " pid " << c.pid;
  }
  unsetenv("WATCHDOG_USEC");
  unsetenv("WATCHDOG_PID");
}

}  // namespace
}  // namespace zk
