// Delivery of a finished job's bytes, one road per port kind.
//
// Contract: each road reads the job's spool file from `in` to its end and
// returns "" on success or a short reason ("connect failed (10061)", "device
// not present", ...), which the job keeps as its delivery error. Roads that
// wait (network, device) give up after `timeout`. No road touches the store,
// apart from the device road appending the device's answer to its inbox under
// the store's lock.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

#include "platform/socket.h"
#include "platform/spooler.h"

namespace qv::platform::spool {

// A file port, or a document's own output file: the bytes become the file at
// `path` (relative: under the machine root), its folders made as needed.
// A port file (the spooler's own) that is absent or a regular file on the
// spool file's filesystem gets the finished spool file itself: a hard link
// renamed over it, so the bytes are not written twice and a later job
// replaces the name, never an earlier job's bytes. A document's output file
// is the caller's (who may have made it and hold on to it), so it is written
// in place, as are devices such as /dev/null, symbolic links and files on
// other filesystems: the bytes of `in` copied.
enum class FileTarget { kPortFile, kOutputFile };
std::string DeliverToFile(const std::filesystem::path& spool, std::istream& in, const std::string& path,
                          FileTarget kind);
// A standard TCP/IP port: the bytes go to the port's host on its raw port.
std::string DeliverToNetwork(std::istream& in, const PortInfo& port, Millis timeout);
// A USB port: the bytes go to the port's device endpoint; what the device
// answers until it goes quiet is kept for SpoolerBench::TakeDeviceAnswer.
std::string DeliverToDevice(std::istream& in, const PortInfo& port, Millis timeout);

// Sends all of `in` on a connected socket.
std::string SendStream(std::istream& in, Socket& socket, Millis timeout);

// Picks the road: the job's output file when it has one, else its port's kind.
std::string DeliverJobBytes(const JobInfo& job, const PortInfo& port, const std::filesystem::path& data);

}  // namespace qv::platform::spool
