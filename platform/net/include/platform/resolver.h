// Host-name resolution (name -> ordered IPv4 list) behind a replaceable hook.
// A dotted-quad text always resolves to itself. Tests install a table,
// in-process or as a file under the machine root, so no lookup leaves the
// machine and the answers are deterministic.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

class Resolver {
 public:
  virtual ~Resolver() = default;
  // IPv4 addresses (network order) of a UTF-8 host name, in answer order.
  virtual std::vector<uint32_t> Resolve(std::string_view name) = 0;
};

// The system's address lookup (getaddrinfo, IPv4 results only).
class SystemResolver : public Resolver {
 public:
  std::vector<uint32_t> Resolve(std::string_view name) override;
};

// Names are compared exactly. Records every name asked.
class TableResolver : public Resolver {
 public:
  void Set(std::string name, std::vector<uint32_t> addresses);
  void Remove(const std::string& name);
  std::vector<std::string> Asked() const;
  std::vector<uint32_t> Resolve(std::string_view name) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint32_t>, std::less<>> table_;
  std::vector<std::string> asked_;
};

// Resolves through the installed resolver. A dotted quad resolves to itself
// and an empty name to nothing. Without an installed resolver the file
// <machine root>/.state/net/hosts.json is used when it exists
// ({"hosts": {"printer-a": ["127.0.0.2"]}}; unlisted names do not resolve);
// else the system resolver. A table that exists but cannot be read (a folder,
// a pipe, no right to read it) is damaged and resolves nothing: no name then
// goes to the system resolver.
std::vector<uint32_t> ResolveHost(std::string_view name);
// The first IPv4 address of the name, 0 when there is none.
uint32_t ResolveFirstIpv4(std::string_view name);

class ScopedResolver {
 public:
  explicit ScopedResolver(Resolver* resolver);
  ~ScopedResolver();
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;

 private:
  Resolver* previous_;
};

}  // namespace qv::platform
