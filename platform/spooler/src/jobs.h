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
#include "store.h"

namespace qv::platform::spool {

// False (29, nothing changed) when the store could not be saved.
bool FinishJob(SpoolHandle* h, bool ended, uint32_t* id, bool* hold);
bool Deliver(uint32_t id);

// A job being spooled or delivered belongs to the process doing it, kept as
// its process id and start time ("ownerPid", "ownerStart"): a job whose
// process is gone (killed mid-job) is nobody's and is reaped by the next job
// that starts, with its spool file; until then it is not counted.
void StampOwner(json& job);
bool JobOwnerGone(const json& job);
void ReapGoneJobs(json& doc);
// Removes a job's spool file once neither a job nor a capture names it.
void DropUnusedSpoolFile(json& doc, uint32_t id);

}  // namespace qv::platform::spool
