// Connector choice for a printer known by its spooler name: the monitor of
// the printer's port decides between USB and network; for a standard TCP/IP
// port the monitor's configuration gives the host address. Also the small
// spooler queries the connectors use.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bidi/connector.h"

namespace qv::bidi {

inline constexpr std::u16string_view kUsbMonitorName = u"Dynamic Print Monitor";
inline constexpr std::u16string_view kTcpMonitorName = u"TCPMON.DLL";

// A new connector for the printer; 1002 for a port of any other monitor,
// spooler failures as mapped system errors.
std::unique_ptr<communications::Connector> CreateSystemConnector(std::u16string_view printerName);

// The device-model text for the printer's driver (empty outside the model table).
std::string GetDriverModelName(std::string_view printerName);

}  // namespace qv::bidi
