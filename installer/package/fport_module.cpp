// The file port's monitor and its UI module as the driver package carries
// them (FPort/QVR800Fportmon.dll, FPort/QVR800Fportui.dll): DrvSetup copies
// them into the system directory, never loads them, and the spooler's
// AddMonitor reads the ports the monitor declares from its section
// ".qv_ports" (one name a line) and its version from ".qv_version".
#include "platform/version_record.h"

#ifndef QV_FPORT_DESCRIPTION
#error "QV_FPORT_DESCRIPTION and QV_FPORT_FILE name the module"
#endif

__attribute__((section(".qv_ports"), used, aligned(1))) static const char qv_fport_ports[] = "QVR800FPort\n";

QV_MODULE_VERSION_RECORD("1.0.0.0", "1.0.0.0", QV_FPORT_DESCRIPTION, "Velmora QVR800", QV_FPORT_FILE, QV_FPORT_FILE);
