// Printer factories: by spooler name or by network address.
#include "bidi/printer.h"

#include "bidi/network.h"
#include "bidi/system_connector.h"
#include "bidi/text.h"

namespace qv::bidi {

// Makes printers that carry a factory for their connector instead of an open connector; the
// factory holds its own copy of the text, because the view passed in may not outlive the call.
std::unique_ptr<SystemPrinter> SystemPrinter::FromName(std::string_view printerName) {
  std::string name(printerName);
  return std::make_unique<SystemPrinter>(name, [name] { return CreateSystemConnector(Utf8ToUtf16(name)); });
}

std::unique_ptr<SystemPrinter> SystemPrinter::FromNetworkAddress(std::string_view address) {
  std::u16string wide = Utf8ToUtf16(address);
  // No spooler name is known here, hence the nullopt and the empty connector name.
  return std::make_unique<SystemPrinter>(std::nullopt, [wide]() -> std::unique_ptr<communications::Connector> {
    return std::make_unique<communications::win::NetworkConnector>(std::string(), wide);
  });
}

}  // namespace qv::bidi
