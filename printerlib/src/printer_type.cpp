// Printer type word: model table, print-to-file ports, classification.
#include "printerlib/printer_type.h"

#include "printerlib/discovery.h"

namespace qv::prn {

const char* const kFileOutputPorts[11] = {
    "QV1FPort:",    "QVR2FPort:",  "QVRmaxFPort:",  "QVR5FPort:",   "QVR5SPFPort:", "QVR900PBFPort:",
    "QVR650FPort:", "QVR5eFPort:", "QVR5eSPFPort:", "QVR800FPort:", "FILE:"};

bool IsFileOutputPort(std::string_view port, std::string_view listed) {
  if (port == listed) return true;
  // A listed name ending in "FPort:" also matches without its colon, so the port "QVR5FPort"
  // counts as "QVR5FPort:", while "FILE:" matches only in full.
  constexpr std::string_view kFamilySuffix = "FPort:";
  return listed.ends_with(kFamilySuffix) && port == listed.substr(0, listed.size() - 1);
}

PrinterType ModelBitOf(std::string_view driverName, std::span<const ModelEntry> models) {
  const ModelEntry* m = family::FindByDriverName(driverName, models);
  return m ? m->printerTypeBit : 0;
}

PrinterType ClassifyPrinter(const platform::PrinterInfo& info, std::span<const ModelEntry> models,
                            std::span<const char* const> filePorts) {
  // The port query goes in as a function, so the spooler is asked for the address only when the
  // printer is no file output.
  return ClassifyPrinterOnPort(
      info, [&] { return GetPortAddress(nullptr, info.port); }, models, filePorts);
}

PrinterType ClassifyPrinterOnPort(const platform::PrinterInfo& info, const std::function<bool()>& portHasHost,
                                  std::span<const ModelEntry> models, std::span<const char* const> filePorts) {
  if (info.name.empty()) return 0;
  const PrinterType model = ModelBitOf(info.driver, models);
  // "FileOutput" anywhere in the name, in exactly this case, is enough, whatever the port.
  bool filePort = info.name.find("FileOutput") != std::string::npos;
  for (const char* port : filePorts) filePort = filePort || IsFileOutputPort(info.port, port);
  if (filePort) return model | kTypeFileOutput;
  // portHasHost runs at most once, and not at all for a file output; EnumPrinters relies on this
  // call to note the host it pings later.
  return model | (portHasHost() ? kTypeNetworkPort : kTypeLocalPort);
}

}  // namespace qv::prn
