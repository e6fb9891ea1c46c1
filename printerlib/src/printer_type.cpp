// Printer type word: model table, print-to-file ports, classification.
#include "printerlib/printer_type.h"

#include "printerlib/discovery.h"

namespace qv::prn {

const ModelEntry kFamilyModels[11] = {
    {"Velmora QV-1", kModelQV1},
    {"Velmora QVR-2", kModelQVR2},
    {"Velmora QVR max", kModelQVRmax},
    {"Velmora QVR-5", kModelQVR5},
    {"Velmora QVR-5 Extra Colors ORGR", kModelQVR5SP},
    {"Velmora QVR-5 Ink Server", kModelQVR5IS},
    {"Velmora QVR900PB", kModelQVR900PB},
    {"Velmora QVR650", kModelQVR650},
    {"Velmora QVR-5e", kModelQVR5e},
    {"Velmora QVR-5e Extra Colors ORGR", kModelQVR5eSP},
    {"Velmora QVR800", kModelQVR800},
};

const char* const kFileOutputPorts[11] = {"QV1FPort:",     "QVR2FPort:",  "QVRmaxFPort:", "QVR5FPort:",
                                          "QVR5SPFPort:",  "QVR900PBFPort:", "QVR650FPort:", "QVR5eFPort:",
                                          "QVR5eSPFPort:", "QVR800FPort:", "FILE:"};

PrinterType ModelBitOf(std::string_view driverName, std::span<const ModelEntry> models) {
  for (const ModelEntry& m : models)
    if (driverName == m.driverName) return m.modelBit;
  return 0;
}

PrinterType ClassifyPrinter(const platform::PrinterInfo& info, std::span<const ModelEntry> models,
                            std::span<const char* const> filePorts) {
  if (info.name.empty()) return 0;
  const PrinterType model = ModelBitOf(info.driver, models);
  bool filePort = info.name.find("FileOutput") != std::string::npos;
  for (const char* port : filePorts) filePort = filePort || info.port == port;
  if (filePort) return model | kTypeFileOutput;
  return model | (GetPortAddress(nullptr, info.port) ? kTypeNetworkPort : kTypeLocalPort);
}

}  // namespace qv::prn
