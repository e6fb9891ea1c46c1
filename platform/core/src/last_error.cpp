// Per-thread last-error value.
#include "platform/last_error.h"

#include <cerrno>

namespace qv::platform {

namespace {
// Each thread starts with kErrorSuccess in a copy of its own, so a code stored on one thread is
// not seen on another. Reading does not clear the value; it stays until the same thread stores the
// next one.
thread_local uint32_t lastError = kErrorSuccess;
}

void SetLastError(uint32_t code) { lastError = code; }
uint32_t GetLastError() { return lastError; }

// The mapping is many to one, so the errno cannot be recovered from the result. It only returns
// the code and leaves the thread's last error as it was.
uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EXDEV: return kErrorNotSameDevice;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ELOOP: return kErrorCantResolveFilename;
    case EIO: return kErrorIoDevice;
    default: return kErrorGenFailure;
  }
}

}  // namespace qv::platform
