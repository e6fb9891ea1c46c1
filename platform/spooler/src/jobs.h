// Jobs between EndDocPrinter/AbortPrinter and their end in the queue.
//
// Contract: FinishJob records the end of the handle's job in the store (size,
// pages, a capture; an aborted job leaves the queue) and returns whether the
// printer holds its jobs; a job that is no longer in the store (cancelled or
// reaped while it was spooled) fails with 63 and records nothing. Deliver
// sends a queued job to its port and leaves it printed-and-kept, removed, or
// with the error status and the reason as its status text (a port that is
// gone included); it fails with 87 for an unknown job or one another process
// holds, 1796 when its port is gone and 29 when the delivery failed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "handle.h"
#include "store.h"

namespace qv::platform::spool {

// False (29, nothing changed) when the store could not be saved.
bool FinishJob(SpoolHandle* h, bool ended, uint32_t* id, bool* hold);
// `holder` is the job's claim when the caller holds it already (the sender's
// handle); without one, Deliver claims the job itself for the delivery.
bool Deliver(uint32_t id, HeldFile* holder = nullptr);

// A job being spooled or delivered is held by a claim file (JobHolderPath)
// that its sender's handle, or its deliverer, keeps open (HeldFile): it is
// alive as long as any descriptor of the claim is open, in whichever process
// or pid namespace. A job whose claim nobody holds (its holders were killed)
// or that has no claim is gone: it is not listed or counted, and the next
// job that starts reaps it with its spool file.
std::filesystem::path JobHolderPath(uint32_t id);
// Claims a new job's holder file (a stale one nobody holds is swept first);
// false with the thread's spooler error set.
bool ClaimJob(uint32_t id, HeldFile* holder);
bool JobHolderGone(const json& job);
void ReapGoneJobs(json& doc);
// Removes a job's spool file once neither a job nor a capture names it.
void DropUnusedSpoolFile(json& doc, uint32_t id);

}  // namespace qv::platform::spool
