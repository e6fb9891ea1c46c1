// Jobs between EndDocPrinter/AbortPrinter and their end in the queue.
//
// Contract: FinishJob records the end of the handle's job in the store (size,
// pages, a capture; an aborted job leaves the queue) and returns whether the
// printer holds its jobs. Deliver sends a queued job to its port and leaves it
// printed-and-kept, removed, or with the error status; it fails with 87 for an
// unknown job and 29 when the delivery failed.
#pragma once

#include <cstdint>

#include "handle.h"

namespace qv::platform::spool {

void FinishJob(SpoolHandle* h, bool ended, uint32_t* id, bool* hold);
bool Deliver(uint32_t id);

}  // namespace qv::platform::spool
