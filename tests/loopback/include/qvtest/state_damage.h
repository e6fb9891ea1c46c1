// The ways a state file (a store, a journal) is found unreadable after a
// crash or by a person's hand: cut short, emptied, or holding other text.
// Each damage makes the damaged bytes from the whole file's bytes.
#pragma once

#include <string>

namespace qvtest {

struct StateDamage {
  const char* name;
  std::string (*damage)(const std::string& whole);
};

inline constexpr StateDamage kStateDamages[] = {
    {"cut", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
    {"emptied", [](const std::string&) { return std::string(); }},
    {"other text", [](const std::string&) { return std::string("printers: none, this is no state file\n"); }},
};

}  // namespace qvtest
