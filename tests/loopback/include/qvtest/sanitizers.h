// Whether this test program runs under a sanitizer: its allocator's shadow
// and quarantine make memory figures meaningless, and its slowness makes the
// largest cases take minutes, so such cases skip or shrink there.
#pragma once

namespace qvtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace qvtest
