// The C boundary: an escaping exception becomes the failure value, the map
// tells exceptions apart in its own order, and a throwing map still gives the
// failure value.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/c_boundary.h"

namespace {

using qv::platform::GuardedCall;

int Classify(int failure) {
  try {
    // Rethrows the exception being handled so that the handlers below can sort it by type. This
    // works only while a catch is active; without one, a bare throw ends the process.
    throw;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (const std::logic_error&) {
    return -3;
  } catch (const std::runtime_error& e) {
    // This exception leaves the map itself, so GuardedCall has to fall back to its failure value,
    // -1.
    if (std::string(e.what()) == "map fails") throw;
    return -4;
  } catch (...) {
    return failure;
  }
}

TEST(CBoundary, ExceptionsBecomeCodes) {
  struct Case {
    const char* what;
    void (*body)();
    // The expected results without a map and with Classify.
    int plain, mapped;
  } cases[] = {
      {"no exception", [] {}, 7, 7},
      {"bad_alloc", [] { throw std::bad_alloc(); }, -1, -2},
      {"logic_error before its base order", [] { throw std::invalid_argument("x"); }, -1, -3},
      {"runtime_error", [] { throw std::runtime_error("x"); }, -1, -4},
      {"not a std exception", [] { throw 5; }, -1, -1},
      {"the map throws", [] { throw std::runtime_error("map fails"); }, -1, -1},
  };
  for (const Case& c : cases) {
    auto body = [&] {
      c.body();
      // Reached only if the case did not throw; 7 shows that a normal result passes through
      // unchanged.
      return 7;
    };
    EXPECT_EQ(GuardedCall(-1, body), c.plain) << c.what;
    EXPECT_EQ(GuardedCall(-1, Classify, body), c.mapped) << c.what;
  }
}

TEST(CBoundary, MapRecordsBesideTheResult) {
  int rc = 0;
  // All bits set, so the failure value differs from a null pointer.
  void* const invalid = reinterpret_cast<void*>(~uintptr_t{0});
  void* h = GuardedCall(
      invalid,
      [&](void* failure) {
        rc = -25;
        return failure;
      },
      []() -> void* { throw std::runtime_error("open"); });
  EXPECT_EQ(h, invalid);
  EXPECT_EQ(rc, -25);
}

}  // namespace
