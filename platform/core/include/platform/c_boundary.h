// The one boundary between C callers and the C++ inside: every exported C
// function runs its body through GuardedCall, so no exception ever leaves it.
//
//   QV_EXPORT int32_t Foo(int32_t x) {
//     return qv::platform::GuardedCall(kFooFailed, [&] { return DoFoo(x); });
//   }
//
// The failure value is the result an escaping exception turns into. An
// exception-to-code map may stand before the body: it is called inside the
// handler with the failure value and returns the result; it may rethrow
// (`try { throw; } catch (const X&) {...}`) to tell exceptions apart in its
// own catch order, and may record the error elsewhere (an out-parameter, an
// error record). Should the map itself throw, the failure value is returned.
#pragma once

#include <utility>

namespace qv::platform {

template <class R, class Body>
R GuardedCall(R failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

template <class R, class Map, class Body>
R GuardedCall(R failure, Map&& onException, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    try {
      return std::forward<Map>(onException)(failure);
    } catch (...) {
      return failure;
    }
  }
}

}  // namespace qv::platform
