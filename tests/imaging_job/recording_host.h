// A host for the schedule tests: it folds every output call (stream, pad
// and finish flags, bytes) into one hash in call order, notes the thread of
// each call, and can refuse the n-th call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <optional>
#include <thread>

#include "platform/cpu_info.h"
#include "platform/memory_status.h"

namespace qv::img::test {

// The system information record reports the processor and the memory
// figures of the moment; pinning them makes the print data repeatable.
inline void PinMachineFacts() {
  platform::SetMachineCpu("GenuineTest", std::string("Test processor"));
  platform::SetMachineMemoryStatus({uint64_t{16} << 30, uint64_t{8} << 30, uint64_t{64} << 40});
}

struct RecordingHost {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the calls in order
  uint64_t bytes = 0;
  long calls = 0;
  long failAt = -1;  // 1-based call that returns -1
  long callsAfterFailure = 0;
  long foreignThreadCalls = 0;  // calls made on a thread other than `owner`
  std::thread::id owner = std::this_thread::get_id();

  void Mix(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
      hash ^= p[i];
      hash *= 1099511628211ull;
    }
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
  }
  static int32_t Callback(const uint8_t* data, uint32_t length, void* user, int32_t pad, int32_t stream,
                          int32_t finish) {
    auto* h = static_cast<RecordingHost*>(user);
    ++h->calls;
    if (std::this_thread::get_id() != h->owner) ++h->foreignThreadCalls;
    if (h->failAt > 0 && h->calls > h->failAt) ++h->callsAfterFailure;
    if (h->calls == h->failAt) return -1;
    const int32_t head[4] = {stream, pad, finish, static_cast<int32_t>(length)};
    h->Mix(head, sizeof head);
    if (data != nullptr) h->Mix(data, length);
    h->bytes += length;
    return 0;
  }
};

}  // namespace qv::img::test
