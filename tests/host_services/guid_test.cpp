// GUID record and text form; HRESULT parts.
#include <gtest/gtest.h>

#include "platform/com.h"

namespace qv::platform {
namespace {

TEST(Com, GuidsRoundTripTheirTextAndKeepTheHostLayout) {
  auto g = ParseGuid("{b91220ac-15cc-4e7a-a21e-9591f34d6f6c}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->data1, 0xB91220ACu);
  EXPECT_EQ(g->data2, 0x15CCu);
  EXPECT_EQ(g->data4[7], 0x6Cu);
  const uint8_t golden[16] = {0xAC, 0x20, 0x12, 0xB9, 0xCC, 0x15, 0x7A, 0x4E,
                              0xA2, 0x1E, 0x95, 0x91, 0xF3, 0x4D, 0x6F, 0x6C};
  EXPECT_EQ(std::memcmp(&*g, golden, 16), 0);
  EXPECT_EQ(GuidToString(*g), "{B91220AC-15CC-4E7A-A21E-9591F34D6F6C}");
  for (const char* bad : {"B91220AC-15CC-4E7A-A21E-9591F34D6F6C", "{B91220AC-15CC-4E7A-A21E-9591F34D6F6}",
                          "{B91220AC+15CC-4E7A-A21E-9591F34D6F6C}", "{G91220AC-15CC-4E7A-A21E-9591F34D6F6C}"})
    EXPECT_FALSE(ParseGuid(bad)) << bad;
  EXPECT_EQ(HResultFacility(HResultFromWin32(kErrorInsufficientBuffer)), 7u);
  EXPECT_EQ(HResultCode(HResultFromWin32(kErrorInsufficientBuffer)), 122u);
}

}  // namespace
}  // namespace qv::platform
