// The result codes qvlib_bindings.node answers of its own before qvlib is
// called, one table (qvlib's codes, which it hands on, are the printer
// library's: printerlib/codes.h); every such code is a row here.
#pragma once

#include <cstdint>

namespace qv::node_lib::code {

// sendPrintData refused before any send, in qvlib's own terms.
inline constexpr int32_t kSendFileMissing = -1;     // the print file is no regular file
inline constexpr int32_t kSendPrinterRefused = -2;  // a printer name with U+0000 in it

}  // namespace qv::node_lib::code
