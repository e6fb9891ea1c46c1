// The host's output function of the image-processing library: every record of
// the print-data stream leaves through it, on stream 0 (passed on at once) or
// on a layer stream 1..3 (kept apart by the host until its finish call).
#pragma once

#include <cstdint>

extern "C" {

// finish == 0: append `length` bytes at `data` to stream `streamId`; when
//   padFlag is non-zero the piece ends a record and the host appends zero
//   bytes until the stream's length is a multiple of 4.
// finish == 1: data null, length 0, padFlag 0; layer stream `streamId` is
//   complete and is to be appended to the main output now.
// Result: >= 0 success, < 0 failure.
typedef int32_t (*WriteDataCallback)(const uint8_t* data, uint32_t length, void* user, int32_t padFlag,
                                     int32_t streamId, int32_t finish);
}

namespace qv::img {
using ::WriteDataCallback;
}  // namespace qv::img
