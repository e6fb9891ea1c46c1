// One copy of a module file per process. Two packages may each ship the same
// module, and the host then loads two copies of it, each with its own
// process-wide state (settings, loaded library, worker pool, printer locks):
// two calls on one printer through the two copies would overlap. The first
// copy to register takes a name that is one per process (an abstract local
// socket named after the module, the process id and its start time, held open
// for the life of the process); a later copy finds the name taken and refuses
// to register.
#pragma once

#include <string>

namespace qv::node {

// True when this copy of the module file holds `module`'s name for the
// process (taken now, or by an earlier registration of this copy); false when
// another copy holds it. A name that cannot be made (no sockets) is taken as held.
bool HoldsProcessName(const char* module);

// The message of the refusal: "<module>: another copy of the module file is
// already loaded in this process ...".
std::string SecondCopyMessage(const char* module);

}  // namespace qv::node
