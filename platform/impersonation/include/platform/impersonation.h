// Thread impersonation. A thread either acts as its process ("self") or
// impersonates a client. The calls keep the host's shapes: OpenThreadToken
// (fails with 1008 when the thread impersonates nobody), RevertToSelf,
// SetThreadToken (0: act as self again) and CloseTokenHandle.
//
// There is no client identity on this machine, so the state is seeded: a test
// (or a host stand-in) says whom a thread impersonates. Every call is recorded
// in the calling thread's transcript, and the next call of a given name can be
// made to fail with a chosen error. All state is per thread except the tokens,
// which any thread of the process may use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_constants.h"  // kErrorNoToken

namespace qv::platform {

using TokenHandle = uint32_t;  // 0: none

bool OpenThreadToken(bool openAsSelf, TokenHandle* token);
bool RevertToSelf();
bool SetThreadToken(TokenHandle token);
bool CloseTokenHandle(TokenHandle token);

// --- Seeding and inspection ---
// The calling thread impersonates `client` from now on (empty: acts as self).
void SeedThreadImpersonation(std::string_view client);
// Whom the calling thread acts as: the client's name, or "" for self.
std::string CurrentThreadIdentity();
// The calling thread's calls in order, each as "Call(token)" with the token
// number (or "Call()"), a failed one followed by " failed <error>".
std::vector<std::string> ImpersonationTranscript();
void ClearImpersonationTranscript();
// The calling thread's next call named `call` ("OpenThreadToken", "RevertToSelf",
// "SetThreadToken", "CloseTokenHandle") fails with `error`.
void InjectImpersonationFailure(std::string_view call, uint32_t error);

}  // namespace qv::platform
