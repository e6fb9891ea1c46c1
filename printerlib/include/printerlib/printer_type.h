// The printer type word: a model bit chosen by the exact driver name and a
// connection bit (file output, local port, network port), and the mask rule
// that selects printers by both.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "family/models.h"
#include "platform/spooler.h"

namespace qv::prn {

using PrinterType = uint32_t;

inline constexpr PrinterType kTypeFileOutput = 0x80000000u;
inline constexpr PrinterType kTypeLocalPort = 0x40000000u;
inline constexpr PrinterType kTypeNetworkPort = 0x20000000u;
inline constexpr PrinterType kModelBits = 0x00FFFFFFu;
inline constexpr PrinterType kConnectionBits = 0xFF000000u;

inline constexpr PrinterType kModelQV1 = 1, kModelQVR2 = 2, kModelQVRmax = 4, kModelQVR5 = 8, kModelQVR5SP = 16,
                             kModelQVR5IS = 32, kModelQVR900PB = 64, kModelQVR650 = 128, kModelQVR5e = 256,
                             kModelQVR5eSP = 512, kModelQVR800 = 1024;

// A model table is a list of family model rows (family/models.h); the
// driver name and the printer type bit are the columns read here.
using ModelEntry = family::FamilyModel;

// The family's models, first match wins.
inline constexpr std::span<const ModelEntry> kFamilyModels{family::kModels};
// Print-to-file ports (exact names; "FILE" without colon is not one).
extern const char* const kFileOutputPorts[11];
// Whether a printer's port is the listed print-to-file port. The family's own
// file ports ("...FPort:") are also known without their colon, the form the
// installer and the driver create ("QVR800FPort").
bool IsFileOutputPort(std::string_view port, std::string_view listed);

// Model bit of a driver name in a model table; 0 when none matches.
PrinterType ModelBitOf(std::string_view driverName, std::span<const ModelEntry> models = kFamilyModels);
// The printer's whole type word; 0 without a printer name. A model
// interface may pass its own model table and its own print-to-file ports.
PrinterType ClassifyPrinter(const platform::PrinterInfo& info, std::span<const ModelEntry> models = kFamilyModels,
                            std::span<const char* const> filePorts = kFileOutputPorts);
// The same with the port's answer given: whether it is a standard TCP/IP port
// with a host address (asked only for a printer that is no print-to-file one).
PrinterType ClassifyPrinterOnPort(const platform::PrinterInfo& info, const std::function<bool()>& portHasHost,
                                  std::span<const ModelEntry> models, std::span<const char* const> filePorts);
// True when (type & mask) has a model bit and a connection bit.
constexpr bool MatchesMask(PrinterType type, uint32_t mask) {
  const uint32_t m = type & mask;
  return (m & kModelBits) != 0 && (m & kConnectionBits) != 0;
}

}  // namespace qv::prn
