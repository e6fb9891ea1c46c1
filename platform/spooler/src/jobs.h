// Jobs between EndDocPrinter/AbortPrinter and their end in the queue, and
// the jobs whose holders ended.
//
// Contract: FinishJob records the end of the handle's job in its record
// (size, pages, a capture; an aborted job leaves the queue) and returns
// whether the printer holds its jobs; a job that is no longer queued
// (cancelled or reaped while it was spooled) fails with 63 and records
// nothing. Deliver sends a queued job to its port and leaves it
// printed-and-kept, removed, or with the error status and the reason as its
// status text (a port that is gone included); it fails with 87 for an
// unknown job or one another process holds, 1796 when its port is gone, 29
// when the delivery failed, and the lock's code (1460, 13) when the store
// could not be locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "handle.h"
#include "store.h"

namespace qv::platform::spool {

// False (nothing changed) when the end could not be recorded: 29, or the lock's code.
bool FinishJob(SpoolHandle* h, bool ended, uint32_t* id, bool* hold);
// `holder` is the job's claim when the caller holds it already (the sender's
// handle, a recovery); without one, Deliver claims the job itself for the
// delivery. A job Deliver could not start, or whose end it could not record,
// keeps its claim file unheld (the holder is closed, not released), so the
// next call that tends the jobs finds it.
bool Deliver(uint32_t id, HeldFile* holder = nullptr);

// A job being spooled or delivered, or ended and not delivered yet, is held
// by a claim file (JobHolderPath) that its sender's handle, or its deliverer,
// keeps open (HeldFile): alive as long as any descriptor of the claim is
// open, in whichever process or pid namespace. TendJobs looks at the claims
// nobody holds (their holders ended):
// - a job still being spooled (its end never recorded) is gone: it is
//   reaped with its spool file, as it is not listed or counted before;
// - a job whose end was recorded is the spooler's: it is delivered again
//   whole (a file port, a document's output file, a delivery that never
//   began) or, when a device or a network port may have taken part of it,
//   kept in the queue in error with the reason and its spool file;
// - a claim whose job is over is removed.
// It costs a look at the claims of the jobs in flight, and takes the lock
// only when one was left by a holder that ended.
std::filesystem::path JobHolderPath(uint32_t id);
void TendJobs();
// Claims a job's holder file (a stale one nobody holds is swept first);
// false with errno set (EEXIST: another holds it, or the name cannot be held).
bool ClaimJob(uint32_t id, HeldFile* holder);
// A job still being spooled whose claim nobody holds.
bool JobHolderGone(const json& job);
// The jobs listed for each printer.
std::map<std::string, uint32_t, std::less<>> JobCounts();
// Removes a job's spool file once neither its record nor a capture names it.
void DropUnusedSpoolFile(const json& captures, uint32_t id);

}  // namespace qv::platform::spool
