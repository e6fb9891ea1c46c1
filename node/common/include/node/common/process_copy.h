// One copy of a module file per process. Two packages may each ship the same
// module, and the host then loads two copies of it, each with its own
// process-wide state (settings, loaded library, worker pool, printer locks):
// two calls on one printer through the two copies would overlap. Each module
// file carries a mark naming the module (QV_NODE_MODULE_MARK: an ELF note);
// a copy refuses to register when an object loaded into this process before
// it carries the same mark. The mark lives in the process's own list of
// loaded objects, so nothing another process holds or names can make a
// module refuse, whatever the namespaces the two share.
#pragma once

#include <string>

// Marks the module file as a copy of `module` (a string literal). Put once in
// one source of each module, at namespace scope.
#define QV_NODE_MODULE_MARK(module)                     \
  __asm__(                                              \
      ".pushsection .note.qv.node-module,\"a\",%note\n" \
      ".balign 4\n"                                     \
      ".long 7\n"                                       \
      ".long 2f - 1f\n"                                 \
      ".long 1\n"                                       \
      ".asciz \"QVNODE\"\n"                             \
      ".balign 4\n"                                     \
      "1: .asciz \"" module                             \
      "\"\n"                                            \
      "2: .balign 4\n"                                  \
      ".popsection\n")

namespace qv::node {

// True when no object loaded into this process before the one holding this
// code carries `module`'s mark: this copy is the module's first (and only
// working) copy. The answer is made once, at the first registration.
bool IsFirstCopyInProcess(const char* module);

// The message of the refusal: "<module>: another copy of the module file is
// already loaded in this process ...".
std::string SecondCopyMessage(const char* module);

}  // namespace qv::node
