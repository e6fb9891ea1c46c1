// A stand-in viewer library QVR800QDlg for the messenger's tests. Its entry
// answers QVR_TEST_VIEWER_RESULT (default 1), saves the block it got to the
// file QVR_TEST_VIEWER_BLOCK names, and with QVR_TEST_VIEWER_CLEAR_FLAG=1
// clears the caller flag; with QVR_TEST_VIEWER_DELETE=1 it removes the file it
// was shown (so the messenger's delete fails). Built a second time without
// the export.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/export.h"
#include "QVR800QDlg.h"

#ifndef QV_FAKE_VIEWER_WITHOUT_ENTRY
extern "C" QV_EXPORT int32_t QVR800Quick(const QuickArgs* in) {
  // The block is the messenger's own (not const); this fake may change it to
  // show what the messenger does with a viewer that writes into it.
  auto* args = const_cast<QuickArgs*>(in);
  if (const char* block = std::getenv("QVR_TEST_VIEWER_BLOCK"); block && *block) {
    if (FILE* f = std::fopen(block, "wb")) {
      std::fwrite(args, sizeof *args, 1, f);
      std::fclose(f);
    }
  }
  if (const char* clear = std::getenv("QVR_TEST_VIEWER_CLEAR_FLAG"); clear && *clear == '1') args->nCallerFlag = 0;
  if (const char* remove = std::getenv("QVR_TEST_VIEWER_DELETE"); remove && *remove == '1') {
    std::string path;
    for (const char16_t* p = args->szPath; p < args->szPath + 260 && *p; ++p)
      path += *p == u'\\' ? '/' : char(*p);  // the tests' paths are ASCII
    ::unlink(path.c_str());
  }
  const char* result = std::getenv("QVR_TEST_VIEWER_RESULT");
  return result && *result ? int32_t(std::strtol(result, nullptr, 0)) : 1;
}
#else
extern "C" QV_EXPORT int32_t QVR800Other(QuickArgs*) { return 1; }
#endif
