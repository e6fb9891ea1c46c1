// A small disk for the tests of writers: the process's file-size limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace qvtest {

// A disk that takes only `bytes` of any file while it lives: the process's
// file-size limit, with SIGXFSZ ignored so a write past it fails (EFBIG) as a
// full disk's does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &kept_);
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = kept_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &kept_);
    ::signal(SIGXFSZ, old_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit kept_ {};
  void (*old_)(int) = SIG_DFL;
};

}  // namespace qvtest
