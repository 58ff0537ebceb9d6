#include "kit/listener_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace larkwell {
namespace {

TEST(ListenerList, CallsInTheOrderAddedAndAHandlerMayAddAnother) {
  ListenerList<std::function<void(std::string&)>> list;
  std::string heard;
  list.add([](std::string& out) { out += "a"; });
  list.add([&list](std::string& out) {
    out += "b";
    // Under the list's lock this would deadlock; the one added joins the next call.
    list.add([](std::string& later) { later += "c"; });
  });
  for (const auto& handler : list.handlers()) handler(heard);
  EXPECT_EQ(heard, "ab");
  heard.clear();
  for (const auto& handler : list.handlers()) handler(heard);
  EXPECT_EQ(heard, "abc");
}

}  // namespace
}  // namespace larkwell
