// The queue on disk, beside the store: one folder a job,
// queue/<id>/job.json (the job's record), the captures of the latest jobs
// (captures.json) and the next job id (counter.json), all in the spooler's
// state folder.
//
// Contract:
// - Changes are made under the store's lock (StoreLock); reads need none:
//   every write is a whole file written beside its name and renamed over it,
//   so a reader sees the old record or the new one, and a writer killed
//   half-way leaves the old one.
// - A job's calls read and write its own record, the counter and the
//   captures (at most kKeptCaptures), never the whole queue: a job costs the
//   same with 10 jobs queued as with 10,000. Only a listing reads every
//   record (ReadJobs), and costs what it lists.
// - A record that cannot be read or understood is damaged: the job is not
//   listed and its record is never overwritten; its id stays in use.
// - A damaged counter reads as 1: the ids in use are skipped anyway
//   (IdInUse), so it costs the skipped ids, never a job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "store.h"

namespace qv::platform::spool {

inline constexpr size_t kKeptCaptures = 64;

std::filesystem::path JobFolder(uint32_t id);
// The job id a name of the queue's files spells whole ("17"), 0 for any other name.
uint32_t JobIdFromName(std::string_view name);
// The job's record; nullopt when it has none (or a damaged one), and also
// when it is there but cannot be read now (an I/O error): then `unreadable`
// is set, and the job must be treated as still there.
std::optional<json> ReadJob(uint32_t id, bool* unreadable = nullptr);
// Every record that reads, in the order of their ids.
std::vector<json> ReadJobs();
// False (29) when the record cannot be written whole; the old one stays.
bool WriteJob(const json& job);
void RemoveJob(uint32_t id);

// Whether anything still stands under the id: a job's folder (a record, a
// damaged one, what a killed writer left) or its spool file (which a file
// port's print file may still be, by a hard link).
bool IdInUse(uint32_t id);

// The captures, oldest first (an unreadable file reads as none).
json ReadCaptures();
bool WriteCaptures(const json& captures);

uint32_t ReadNextJobId();
bool WriteNextJobId(uint32_t id);

// A store written before the queue had files of its own holds its jobs, their
// captures and the counter in spooler.json: they are moved into the queue's
// files (a record already there wins) and then out of the store, under the
// store's lock. Nothing happens for a store without them or one that cannot
// be read; a move that cannot be written whole is tried again by the next call.
void AdoptStoredJobs();

}  // namespace qv::platform::spool
