// Seeds a sister-model printer on the current machine root in one call: the
// model's exact driver, a port of the chosen kind, the printer with
// "VlKovCheck" 0, the model's Tools key with the values given (any type and
// size), and the resolver and echo entries of its host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/icmp.h"
#include "platform/resolver.h"
#include "qvemu/model_profiles.h"

namespace qvrig {

enum class SeedPort {
  kModelFile,  // the model's print-to-file port ("QVRmaxFPort:" ...)
  kFile,       // "FILE:"
  kUsb,        // a USB port with a device whose id carries the model's MDL
  kTcp,        // a standard TCP/IP port with a 127.0.0.x host
};

struct ToolsValue {
  std::string name;
  uint32_t type = 0;  // kReg* of platform/host_constants.h
  std::vector<uint8_t> data;
};

struct SisterSeed {
  qvemu::bidi::SisterModel model = qvemu::bidi::SisterModel::kQvrMax;
  std::string printer;  // empty: the driver name
  SeedPort port = SeedPort::kTcp;
  std::string portName;  // empty: the kind's own (model file port, "FILE:", "USB043", "IP_<host>")
  std::string host;      // kTcp: the printer's address (127.0.0.x only)
  std::vector<ToolsValue> tools;
  // When given: the printer name resolves to the host, and the host answers echoes.
  qv::platform::TableResolver* resolver = nullptr;
  qv::platform::TableEchoResponder* echo = nullptr;
};

struct SeededSister {
  std::string printer;
  std::string port;
  std::string toolsKey;      // "SOFTWARE\Velmora\<model> Tools"
  std::string deviceModel;   // the MDL text of the family table
  std::string usbInterface;  // kUsb: the printing interface's device path
};

// The model's print-to-file port and Tools key.
std::string ModelFilePort(qvemu::bidi::SisterModel model);
std::string ToolsKey(qvemu::bidi::SisterModel model);

// Copies a built stand-in image library into the machine root's spool driver
// directory under the model's file name ("QVR2ImgPrcs.so" ...), replacing one
// there; the installed path.
std::filesystem::path InstallImageLibrary(const std::filesystem::path& built, qvemu::bidi::SisterModel model);

// Throws std::runtime_error when a step fails (a host outside 127/8 included).
SeededSister SeedSisterPrinter(const SisterSeed& seed);

}  // namespace qvrig
