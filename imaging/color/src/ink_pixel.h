// The per-pixel ink limit, shared by the plane pass and the fused line
// conversion so both give the same values.
#pragma once

#include <algorithm>
#include <cstdint>

#include "color/ink_corrections.h"

namespace qv::img::detail {

// True when the limit can bind at all (else the pass is skipped).
inline bool InkLimitActive(const InkLimit& l) { return l.blackDivisor == 1.0f ? l.limit < 262140 : l.limit < 261120; }

inline void LimitPixel(const InkLimit& l, uint16_t& K, uint16_t& Y, uint16_t& C, uint16_t& M) {
  const int32_t lim = l.limit;
  if (l.blackDivisor == 1.0f) {
    const int32_t k = K;
    if (k > lim) {
      K = static_cast<uint16_t>(lim);
      Y = C = M = 0;
      return;
    }
    const int32_t ycm = Y + C + M;
    if (k + ycm <= lim) return;
    const float s = static_cast<float>(lim - k) / static_cast<float>(ycm);
    Y = static_cast<uint16_t>(static_cast<float>(Y) * s);
    C = static_cast<uint16_t>(static_cast<float>(C) * s);
    M = static_cast<uint16_t>(static_cast<float>(M) * s);
    return;
  }
  const float k = static_cast<float>(K) / l.blackDivisor;
  if (static_cast<int32_t>(k) > lim) {
    K = static_cast<uint16_t>(lim);
    Y = C = M = 0;
    return;
  }
  const int32_t total = K + Y + C + M;
  if (total <= lim) return;
  const float s = (static_cast<float>(lim) - k) / (static_cast<float>(total) - k);
  const auto y = static_cast<int32_t>(static_cast<float>(Y) * s);
  const auto c = static_cast<int32_t>(static_cast<float>(C) * s);
  const auto m = static_cast<int32_t>(static_cast<float>(M) * s);
  Y = static_cast<uint16_t>(y);
  C = static_cast<uint16_t>(c);
  M = static_cast<uint16_t>(m);
  K = static_cast<uint16_t>(std::clamp(lim - y - c - m, 0, 65535));
}

}  // namespace qv::img::detail
