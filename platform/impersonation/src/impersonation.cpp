// Seeded thread impersonation with a per-thread transcript.
#include "platform/impersonation.h"

#include <map>
#include <mutex>

#include "platform/last_error.h"

namespace qv::platform {

namespace {

// Simulates thread impersonation with a client name per thread and a process-wide table that maps
// token numbers to names. Opening a token saves the calling thread's name in the table; setting
// that token later, on whichever thread, copies the name back, so an open, revert, set sequence
// restores the client. The four token calls go through Record first, which logs them and may make
// them fail before they change identity or tokens.
struct ThreadState {
  std::string identity;  // "" = self
  std::vector<std::string> transcript;
  std::map<std::string, uint32_t, std::less<>> failures;
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

struct Tokens {
  std::mutex mutex;
  TokenHandle next = 1;
  std::map<TokenHandle, std::string> clients;
};

// Allocated once and never deleted, so threads still running during process exit can use the table
// and its mutex.
Tokens& TokenTable() {
  static auto* t = new Tokens();
  return *t;
}

// Records the call; true when an injected failure applies (last error set).
bool Record(std::string_view call, TokenHandle token, bool withToken) {
  ThreadState& s = State();
  std::string entry(call);
  entry += withToken ? "(" + std::to_string(token) + ")" : "()";
  auto it = s.failures.find(call);
  bool fail = it != s.failures.end();
  if (fail) {
    entry += " failed " + std::to_string(it->second);
    SetLastError(it->second);
    // Erased once used, so one injection fails one call; the error must be read from the entry
    // before this.
    s.failures.erase(it);
  }
  s.transcript.push_back(std::move(entry));
  return fail;
}

// Relies on Record having just pushed this call's entry: for the first token, "OpenThreadToken(0)"
// becomes "OpenThreadToken(1)".
void Amend(TokenHandle token) {
  // Replace the token number of the last entry (made before the token existed).
  std::string& e = State().transcript.back();
  e = "OpenThreadToken(" + std::to_string(token) + ")";
}

}  // namespace

bool OpenThreadToken(bool /*openAsSelf*/, TokenHandle* token) {
  // An injected failure returns before *token is written, whereas the no-client failure below
  // leaves it 0.
  if (Record("OpenThreadToken", 0, true)) return false;
  if (!token) {
    State().transcript.back() += " failed 87";
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  *token = 0;
  ThreadState& s = State();
  if (s.identity.empty()) {
    s.transcript.back() = "OpenThreadToken() failed " + std::to_string(kErrorNoToken);
    SetLastError(kErrorNoToken);
    return false;
  }
  Tokens& t = TokenTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  *token = t.next++;
  t.clients[*token] = s.identity;
  Amend(*token);
  return true;
}

bool RevertToSelf() {
  if (Record("RevertToSelf", 0, false)) return false;
  State().identity.clear();
  return true;
}

bool SetThreadToken(TokenHandle token) {
  if (Record("SetThreadToken", token, true)) return false;
  if (token == 0) {
    State().identity.clear();
    return true;
  }
  Tokens& t = TokenTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.clients.find(token);
  if (it == t.clients.end()) {
    State().transcript.back() += " failed 6";
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // The name is copied, so closing the token afterwards does not end the impersonation.
  State().identity = it->second;
  return true;
}

bool CloseTokenHandle(TokenHandle token) {
  if (Record("CloseTokenHandle", token, true)) return false;
  Tokens& t = TokenTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.clients.erase(token)) {
    State().transcript.back() += " failed 6";
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

void SeedThreadImpersonation(std::string_view client) { State().identity = std::string(client); }
std::string CurrentThreadIdentity() { return State().identity; }
std::vector<std::string> ImpersonationTranscript() { return State().transcript; }
// Also drops injected failures that have not fired yet; the identity and open tokens stay.
void ClearImpersonationTranscript() {
  State().transcript.clear();
  State().failures.clear();
}
// A second injection for the same call replaces the pending error rather than queueing another.
void InjectImpersonationFailure(std::string_view call, uint32_t error) { State().failures[std::string(call)] = error; }

}  // namespace qv::platform
