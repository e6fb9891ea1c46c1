// Internal helpers of the record writer.
#pragma once

#include <cstdint>

namespace qv::img {

// Appends a record given in two pieces to the debug copy, padded to 4 bytes;
// failures leave the copy as it is.
void DebugCopyAppend(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn);
void DebugCopyDelete();

}  // namespace qv::img
