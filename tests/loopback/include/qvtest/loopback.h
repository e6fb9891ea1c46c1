// Loopback addresses a test process owns. Every process that calls these gets
// a block 127.X.Y.1 .. 127.X.Y.254 that no other live process holds: the block
// is claimed by an exclusive lock on a file in a directory shared by the whole
// machine and released only when the process ends, so test programs of any
// build of the tree run side by side on the fixed printer ports. Blocks lie in
// 127.200.0.0 .. 127.254.255.255, outside the addresses other code picks.
#pragma once

#include <cstdint>
#include <string>

namespace qvtest {

// The dotted quad of host `host` (1..254, held to that range) of this
// process's block. The first call claims the block; it never fails (if no
// lock can be taken at all the block is still derived from the process id).
std::string LoopbackAddress(int host = 1);
std::u16string LoopbackAddress16(int host = 1);
// The same address as the network layer takes it: network byte order.
uint32_t LoopbackIpv4(int host = 1);

// The directory of the block locks (QV_LOOPBACK_LOCK_DIR, or
// /tmp/qv-loopback-blocks) and the number of blocks there are.
std::string LoopbackLockDirectory();
inline constexpr int kLoopbackBlocks = 55 * 256;
// The block this process holds (0 .. kLoopbackBlocks-1).
int LoopbackBlock();

}  // namespace qvtest
