// One call seeds a sister-model printer.
#include "qvrig/seed.h"

#include <arpa/inet.h>

#include <stdexcept>

#include "family/models.h"
#include "platform/bidi_spooler.h"
#include "platform/host_constants.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "platform/usb/store.h"

namespace qvrig {
namespace qp = qv::platform;
using qvemu::bidi::Profile;
using qvemu::bidi::SisterModel;

namespace {

// The model's name as its ports and keys spell it.
const char* Stem(SisterModel model) {
  switch (model) {
    case SisterModel::kQvrMax: return "QVRmax";
    case SisterModel::kQvr5Sp: return "QVR5SP";
    case SisterModel::kQvr5: return "QVR5";
    case SisterModel::kQvr2: return "QVR2";
  }
  // Reached only by a value outside the four enumerators; the switch has no default.
  return "";
}

// The error number is read when the exception is built, so the spooler call being checked should
// be the last one made before this.
void Require(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error("seeding " + what + " failed (error " + std::to_string(qp::SpoolerLastError()) + ")");
}

}  // namespace

std::string ModelFilePort(SisterModel model) { return std::string(Stem(model)) + "FPort:"; }
std::string ToolsKey(SisterModel model) { return std::string("SOFTWARE\\Velmora\\") + Stem(model) + " Tools"; }

// The target name comes from the model alone, so one model's build can be installed under
// another's name. Without overwrite_existing, copy_file would throw when an earlier copy is in
// place.
std::filesystem::path InstallImageLibrary(const std::filesystem::path& built, SisterModel model) {
  const std::filesystem::path to = qp::Machine::SpoolDriverDirectory() / (std::string(Stem(model)) + "ImgPrcs.so");
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(built, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// Registers the driver, port and printer in that order, then the data that hangs on them: the USB
// device, the tools key and the TCP tables. A step that throws leaves the earlier ones in place,
// as nothing is rolled back.
SeededSister SeedSisterPrinter(const SisterSeed& seed) {
  const auto& profile = Profile(seed.model);
  const qv::family::FamilyModel* family = qv::family::FindByDriverName(profile.driverName);
  SeededSister out;
  out.printer = seed.printer.empty() ? profile.driverName : seed.printer;
  out.toolsKey = ToolsKey(seed.model);
  // A driver name the family table does not list gives an empty device model, not an error.
  out.deviceModel = family ? std::string(family->deviceModel) : std::string();

  uint32_t ipv4 = 0;
  if (seed.port == SeedPort::kTcp) {
    in_addr a{};
    if (inet_pton(AF_INET, seed.host.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127)
      throw std::runtime_error("a seeded printer's host must be a 127.0.0.0/8 address: " + seed.host);
    ipv4 = a.s_addr;
  }

  qp::DriverInfo driver;
  driver.name = profile.driverName;
  Require(qp::Spooler::AddPrinterDriver(driver), "the driver");

  qp::PortInfo port;
  // A port name in the seed wins over the default of its kind. For TCP the default is built from
  // the host, such as IP_127.0.0.104.
  switch (seed.port) {
    case SeedPort::kModelFile:
      port.kind = qp::PortKind::kFile;
      port.name = seed.portName.empty() ? ModelFilePort(seed.model) : seed.portName;
      break;
    case SeedPort::kFile:
      port.kind = qp::PortKind::kFile;
      port.name = seed.portName.empty() ? "FILE:" : seed.portName;
      break;
    case SeedPort::kUsb:
      port.kind = qp::PortKind::kUsb;
      port.name = seed.portName.empty() ? "USB043" : seed.portName;
      break;
    case SeedPort::kTcp:
      port.kind = qp::PortKind::kTcp;
      port.name = seed.portName.empty() ? "IP_" + seed.host : seed.portName;
      port.host = seed.host;
      break;
  }
  out.port = port.name;
  std::vector<qp::PortInfo> ports;
  // Several printers may share a port such as FILE: or USB043, so the port is added only when its
  // name is new. Only names are compared; a port already there keeps its own kind and host.
  qp::Spooler::EnumPorts(&ports);
  bool known = false;
  for (const auto& p : ports) known = known || p.name == port.name;
  if (!known) Require(qp::Spooler::AddPort(port), "the port " + port.name);

  qp::PrinterInfo printer;
  printer.name = out.printer;
  printer.driver = profile.driverName;
  printer.port = port.name;
  Require(qp::Spooler::AddPrinter(printer), "the printer " + out.printer);
  Require(qp::SpoolerBench::SeedPrinterData(out.printer, "VlKovCheck", {qp::kRegDword, {0, 0, 0, 0}}), "VlKovCheck");

  // The device is tied to the printer by the port name. The device ID is stored under the printer
  // name, and each char widens to one UTF-16 unit, which suits plain ASCII text.
  if (seed.port == SeedPort::kUsb) {
    qp::usb::PrinterDeviceSeed device;
    device.port = port.name;
    out.usbInterface = qp::usb::UsbStore::SeedPrinterDevice(device).interfacePath;
    const std::string id = "MFG:Velmora;MDL:" + out.deviceModel + ";CMD:QVR;";
    qp::BidiDeviceIdSeed ids;
    ids.deviceId = std::u16string(id.begin(), id.end());
    qp::SeedBidiDeviceId(out.printer, ids);
  }

  qp::Registry registry;
  // The key is created even when the seed has no tools values, so out.toolsKey names a key either
  // way.
  registry.CreateKey(qp::RegistryView::k32, out.toolsKey);
  for (const ToolsValue& v : seed.tools) registry.SetValue(qp::RegistryView::k32, out.toolsKey, v.name, v.type, v.data);

  // ipv4 is nonzero only for a TCP seed, since a 127.x.x.x address can't be zero. The resolver
  // maps the printer's name, not the host text, to the address, and a null resolver or echo is
  // skipped.
  if (ipv4 != 0) {
    if (seed.resolver) seed.resolver->Set(out.printer, {ipv4});
    if (seed.echo) seed.echo->SetReachable(ipv4);
  }
  return out;
}

}  // namespace qvrig
