#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <future>

#include "test_support/platform_test_env.h"

namespace larkwell::platform {
namespace {

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  test::TempHome home;
  const auto socket = instance_socket_path("org.example.fixture", home.root());
  EXPECT_EQ(socket, home.root() / "runtime" / "org.example.fixture.instance");

  auto first = claim_single_instance(socket, {{"/bin/app"}, "/"});
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(*first));
  auto& server = std::get<std::unique_ptr<SingleInstanceServer>>(*first);

  // A start that arrives before the handler is set waits for it.
  auto early = claim_single_instance(socket, {{"/bin/app", "--early"}, "/tmp"});
  ASSERT_TRUE(early.ok()) << early.message();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*early));

  std::mutex mutex;
  std::vector<SecondStart> received;
  std::promise<void> two;
  server->set_handler([&](SecondStart s) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(s));
    if (received.size() == 2) two.set_value();
  });
  auto late =
      claim_single_instance(socket, {{"/bin/app", "--larkwell-safe-exit-v1", "42", "名字 with space"}, "/w"});
  ASSERT_TRUE(late.ok()) << late.message();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*late));
  two.get_future().wait();

  std::lock_guard lock(mutex);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/bin/app", "--early"}));
  EXPECT_EQ(received[0].cwd, "/tmp");
  EXPECT_EQ(received[1].args,
            (std::vector<std::string>{"/bin/app", "--larkwell-safe-exit-v1", "42", "名字 with space"}));
}

TEST(SingleInstance, TheFirstInstanceGoingFreesThePlace) {
  test::TempHome home;
  const auto socket = home.root() / "runtime" / "x.instance";
  {
    auto first = claim_single_instance(socket, {{"/bin/app"}, "/"});
    ASSERT_TRUE(first.ok());
  }
  auto again = claim_single_instance(socket, {{"/bin/app"}, "/"});
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(*again));
}

}  // namespace
}  // namespace larkwell::platform
