// One platform per process: a host and the plug-in it loads see the same
// per-thread last error, because both reach it through libqvplatform.so.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dynlib.h"
#include "platform/last_error.h"

namespace qv::platform {
namespace {

TEST(SharedPlatformTest, HostAndPluginShareTheThreadsLastError) {
  ModuleHandle module = LoadModule(std::string_view(QV_SHARED_STATE_MODULE));
  ASSERT_NE(module, nullptr) << GetLastError();
  auto set = reinterpret_cast<void (*)(uint32_t)>(FindExport(module, "qvprobe_set_last_error"));
  auto get = reinterpret_cast<uint32_t (*)()>(FindExport(module, "qvprobe_last_error"));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);

  set(1797);
  EXPECT_EQ(GetLastError(), 1797u);
  SetLastError(122);
  EXPECT_EQ(get(), 122u);
  FreeModule(module);
}

}  // namespace
}  // namespace qv::platform
