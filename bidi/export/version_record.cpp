// The version record of qvbidiprv.so (read by ReadModuleVersionInfo; a copy
// of the file under another name reports the same).
#include "platform/version_record.h"

QV_MODULE_VERSION_RECORD("3.0.0.0", "3.0.0.0", "qvbidiprv", "qvbidiprv", "qvbidiprv.dll", "qvbidiprv.dll");
