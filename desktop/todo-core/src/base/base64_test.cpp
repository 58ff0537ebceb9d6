#include "base/base64.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(Base64, EncodesAndRefusesAnythingButTheStrictForm) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64(std::string("\xff\xfe\x00\x01", 4)), "//4AAQ==");
  for (std::string bytes :
       {std::string(), std::string("f"), std::string("fooba"), std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
  }
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Zh==", "Zm9=", "Z===", "=Zg=", "Zg==Zm8=",
                          "Zm9v!A==", "\tZm8", "Zm8\n", "Zm=v", "Zm9v-_=="}) {
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace larkwell
