// Host-name resolution: system lookup, name table, and the process-wide hook.
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <atomic>

#include <nlohmann/json.hpp>

#include "platform/file_door.h"
#include "platform/machine.h"
#include "platform/socket.h"

namespace qv::platform {

namespace {

// Turns a host name into IPv4 addresses. ResolveHost answers dotted quads itself, then asks the
// resolver held here, then the hosts.json table, and last the system. The file is read again on
// each lookup that gets that far, so an edit counts from the next call.
std::atomic<Resolver*> g_resolver{nullptr};

// False when there is no table. A table that is there but cannot be read (a
// folder, a pipe, no right to read it) is damaged: it resolves no name, and
// none goes to the system's lookup.
bool LoadFileTable(std::string_view name, std::vector<uint32_t>* out) {
  int error = 0;
  const std::optional<std::string> text =
      ReadInput(Machine::StateDirectory("net") / "hosts.json", InputKind::kStateFile, &error);
  out->clear();
  if (!text) return error != ENOENT;
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  // A table with malformed JSON still counts as there: true with an empty list keeps the name from
  // the system lookup.
  if (!doc.is_object() || !doc.contains("hosts") || !doc["hosts"].is_object()) return true;
  auto it = doc["hosts"].find(std::string(name));
  if (it == doc["hosts"].end() || !it->is_array()) return true;
  for (auto& item : *it)
    if (item.is_string())
      if (uint32_t ip = ParseIpv4(item.get<std::string>())) out->push_back(ip);
  return true;
}

}  // namespace

std::vector<uint32_t> SystemResolver::Resolve(std::string_view name) {
  std::vector<uint32_t> result;
  std::string host(name);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo lists an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return result;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    uint32_t ip = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    if (std::find(result.begin(), result.end(), ip) == result.end()) result.push_back(ip);
  }
  ::freeaddrinfo(list);
  return result;
}

void TableResolver::Set(std::string name, std::vector<uint32_t> addresses) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_[std::move(name)] = std::move(addresses);
}

void TableResolver::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_.erase(name);
}

std::vector<std::string> TableResolver::Asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

std::vector<uint32_t> TableResolver::Resolve(std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the lookup, so names that fail to resolve show up in Asked too.
  asked_.emplace_back(name);
  auto it = table_.find(name);
  return it == table_.end() ? std::vector<uint32_t>{} : it->second;
}

std::vector<uint32_t> ResolveHost(std::string_view name) {
  // A name with an embedded NUL would be cut short at c_str(), and a different host would be
  // looked up.
  if (name.empty() || name.find('\0') != std::string_view::npos) return {};
  if (uint32_t ip = ParseIpv4(name)) return {ip};
  if (Resolver* r = g_resolver.load()) return r->Resolve(name);
  std::vector<uint32_t> fromFile;
  if (LoadFileTable(name, &fromFile)) return fromFile;
  SystemResolver system;
  return system.Resolve(name);
}

uint32_t ResolveFirstIpv4(std::string_view name) {
  std::vector<uint32_t> all = ResolveHost(name);
  return all.empty() ? 0 : all.front();
}

// The resolver is not owned and must outlive the scope; nested scopes must end in reverse order to
// restore the right one.
ScopedResolver::ScopedResolver(Resolver* resolver) : previous_(g_resolver.exchange(resolver)) {}
ScopedResolver::~ScopedResolver() { g_resolver.store(previous_); }

}  // namespace qv::platform
