// System error numbers to library codes.
#include "bidi/error.h"

namespace qv::bidi {

Error Error::FromWin32Error(uint32_t systemError) {
  switch (systemError) {
    case 5: return Error(kErrorAccessDenied);
    case 1801: return Error(kErrorInvalidPrinterName);
    default: return Error(kErrorSystem);
  }
}

}  // namespace qv::bidi
