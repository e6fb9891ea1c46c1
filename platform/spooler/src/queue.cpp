// The queue's records, the captures and the job counter (see queue.h).
#include "queue.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/checked_file.h"
#include "platform/file_door.h"

namespace fs = std::filesystem;

namespace qv::platform::spool {

namespace {

fs::path QueueDir() { return StateDir() / "queue"; }
fs::path JobRecordPath(uint32_t id) { return JobFolder(id) / "job.json"; }
fs::path CapturesPath() { return StateDir() / "captures.json"; }
fs::path CounterPath() { return StateDir() / "counter.json"; }

// Gives nullopt both for a file that cannot be read and for text that is no JSON. The error number
// comes from the read alone, which is how ReadJob tells a damaged record from one it could not
// reach.
std::optional<json> ReadJsonFile(const fs::path& path, int* error = nullptr) {
  const std::optional<std::string> text = ReadInput(path, InputKind::kStateFile, error);
  if (!text) return std::nullopt;
  // With exceptions switched off, bad text comes back as a discarded value.
  json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

bool WriteJsonFile(const fs::path& path, const json& doc) {
  // Beside the file and renamed over it (the door's replacement), so a
  // reader without the lock never meets half a record.
  return WriteWholeFile(path, doc.dump(1));
}

}  // namespace

fs::path JobFolder(uint32_t id) { return QueueDir() / std::to_string(id); }

uint32_t JobIdFromName(std::string_view name) {
  uint32_t id = 0;
  const auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), id);
  // The whole name has to be used up: "17" gives 17, while "17.tmp" stops at the dot and
  // "4294967296" overflows, so both give 0.
  return error == std::errc() && last == name.data() + name.size() ? id : 0;
}

std::optional<json> ReadJob(uint32_t id, bool* unreadable) {
  int error = 0;
  std::optional<json> job = ReadJsonFile(JobRecordPath(id), &error);
  // Only a record that is not there (or one that is no record) is no job.
  if (unreadable) *unreadable = !job && error != 0 && error != ENOENT && error != ENOTDIR && error != ELOOP;
  // The id inside the record must match its folder, so a record standing in another job's folder
  // is not taken for that job.
  if (!job || !JobRecordHolds(*job) || job->value("id", 0u) != id) return std::nullopt;
  return job;
}

std::vector<json> ReadJobs() {
  std::vector<uint32_t> ids;
  std::error_code ec;
  // A missing queue folder sets ec and leaves the list empty; increment(ec) reports a failing step
  // the same way, where ++ would throw.
  for (fs::directory_iterator it(QueueDir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (const uint32_t id = JobIdFromName(it->path().filename().string())) ids.push_back(id);
  }
  // Directory order is unspecified; sorting the numbers puts 9 before 10, which sorting the names
  // would not.
  std::sort(ids.begin(), ids.end());
  std::vector<json> jobs;
  jobs.reserve(ids.size());
  for (uint32_t id : ids)
    if (std::optional<json> job = ReadJob(id)) jobs.push_back(std::move(*job));
  return jobs;
}

bool WriteJob(const json& job) {
  const uint32_t id = job.value("id", 0u);
  std::error_code ec;
  fs::create_directories(JobFolder(id), ec);
  return WriteJsonFile(JobRecordPath(id), job) ? true : Fail(kErrorWriteFault);
}

void RemoveJob(uint32_t id) {
  std::error_code ec;
  // The record goes first, since fs::remove takes a folder only when it is empty.
  fs::remove(JobRecordPath(id), ec);
  fs::remove(JobFolder(id), ec);  // only once it is empty: a killed writer's temporary keeps the id in use
}

bool IdInUse(uint32_t id) {
  std::error_code ec;
  // symlink_status: a link in the spool file's place (dangling or not) is something standing there too.
  return fs::symlink_status(JobFolder(id), ec).type() != fs::file_type::not_found ||
         fs::symlink_status(JobDataPath(id), ec).type() != fs::file_type::not_found;
}

json ReadCaptures() {
  std::optional<json> doc = ReadJsonFile(CapturesPath());
  json captures = json::array();
  if (!doc || !doc->is_array()) return captures;
  for (json& c : *doc)
    if (CaptureHolds(c)) captures.push_back(std::move(c));
  return captures;
}

bool WriteCaptures(const json& captures) { return WriteJsonFile(CapturesPath(), captures); }

uint32_t ReadNextJobId() {
  const std::optional<json> doc = ReadJsonFile(CounterPath());
  if (!doc || !doc->is_object()) return 1;
  const auto next = doc->find("nextJobId");
  if (next == doc->end() || !next->is_number_unsigned()) return 1;
  const uint64_t id = next->get<uint64_t>();
  // A value outside 1 to UINT32_MAX must not be cut down: 4294967296 would become id 0, which
  // stands for no job.
  return id == 0 || id > UINT32_MAX ? 1 : uint32_t(id);
}

bool WriteNextJobId(uint32_t id) { return WriteJsonFile(CounterPath(), json{{"nextJobId", id}}); }

void AdoptStoredJobs() {
  {
    const StoreReader reader;
    const json& doc = reader.doc();
    if (reader.Unreadable() || (!doc.contains("jobs") && !doc.contains("captures") && !doc.contains("nextJobId")))
      return;
  }
  StoreSession store;
  if (!store.Ready()) return;
  json& doc = store.doc;
  bool whole = true;
  for (const json& job : doc.value("jobs", json::array())) {
    const uint32_t id = job.value("id", 0u);
    std::error_code ec;
    // WriteJob stands left of &&, so one failed record does not keep the following ones from being
    // written.
    if (id != 0 && !fs::exists(JobFolder(id), ec)) whole = WriteJob(job) && whole;
  }
  json captures = doc.value("captures", json::array());
  // The store's captures go in front as the older ones, so trimming drops them first: 60 stored
  // plus 10 here make 70, and the first 6 go.
  for (json& c : ReadCaptures()) captures.push_back(std::move(c));
  while (captures.size() > kKeptCaptures) captures.erase(captures.begin());
  whole = WriteCaptures(captures) && whole;
  const uint32_t stored = doc.value("nextJobId", 1u);
  // Taking the larger number keeps the counter from going back to ids already given out.
  whole = WriteNextJobId(std::max(stored, ReadNextJobId())) && whole;
  // The store's keys go only after every write succeeded; until then it still holds the jobs.
  if (!whole) return;
  for (const char* key : {"jobs", "captures", "nextJobId"}) doc.erase(key);
  (void)store.Save();
}

}  // namespace qv::platform::spool
