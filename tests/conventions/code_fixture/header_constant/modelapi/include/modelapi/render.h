// A header that defines a code of its own.
#pragma once
#include <cstdint>
inline constexpr int32_t kRenderNoMemory = -3;
