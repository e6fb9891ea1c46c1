// Delivery of a finished job's bytes, one road per port kind.
//
// Contract: each road reads the job's spool file (opened through the file
// door, platform/file_door.h) from `in` to its end and
// returns "" on success or a short reason ("connect failed (10061)", "device
// not present", ...), which the job keeps as its delivery error. Roads that
// wait (network, device) give up after `timeout`. No road touches the store,
// apart from the device road appending the device's answer to its inbox under
// the store's lock.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_door.h"
#include "platform/socket.h"
#include "platform/spooler.h"

namespace qv::platform::spool {

// A file port, or a document's own output file: the bytes become the file at
// `path` (relative: under the machine root), its folders made as needed,
// through the file door's output: a link is written through to the file it
// names, and the file is replaced only whole, so a full disk leaves the last
// print file. A port file (the spooler's own) that is absent or a regular
// file on the spool file's filesystem gets the finished spool file itself: a
// hard link renamed over it (LinkOver), so the bytes are not written twice and
// a later job replaces the name, never an earlier job's bytes. A document's
// output file, and a port file elsewhere, get the bytes of `in` copied beside
// them and renamed over them. A device (/dev/null) or a named pipe there is
// written in place.
enum class FileTarget { kPortFile, kOutputFile };
std::string DeliverToFile(const std::filesystem::path& spool, InputFile& in, const std::string& path, FileTarget kind);
// A standard TCP/IP port: the bytes go to the port's host on its raw port.
std::string DeliverToNetwork(InputFile& in, const PortInfo& port, Millis timeout);
// A USB port: the bytes go to the port's device endpoint; what the device
// answers until it closes its side, within one `timeout` from the job's end
// and the answer budget (DeviceAnswerBudget; the rest is dropped and said on
// stderr), is kept for SpoolerBench::TakeDeviceAnswer.
std::string DeliverToDevice(InputFile& in, const PortInfo& port, Millis timeout);

// Sends all of `in` on a connected socket.
std::string SendStream(InputFile& in, Socket& socket, Millis timeout);

// Picks the road: the job's output file when it has one, else its port's kind.
std::string DeliverJobBytes(const JobInfo& job, const PortInfo& port, const std::filesystem::path& data);

}  // namespace qv::platform::spool
