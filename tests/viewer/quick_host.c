/* A C host of QVR800QDlg.so: loads it by path, calls QVR800Quick with modes
 * the viewer refuses and a mode-1 block without a path, and checks that each
 * answers -1 and that the block comes back unchanged. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "QVR800QDlg.h"

typedef QVR800QuickFn QuickFn;

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "%s\n", dlerror());
    return 70;
  }
  QuickFn quick = (QuickFn)dlsym(module, "QVR800Quick");
  if (!quick) return 70;
  const int32_t modes[] = {2, -1, 1};
  int failures = 0;
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    QuickArgs args;
    memset(&args, 0, sizeof args);
    args.nMode = modes[i];
    args.nCallerFlag = 0x5A5A1234;
    QuickArgs before = args;
    const int32_t result = quick(&args);
    if (result != -1 || memcmp(&before, &args, sizeof args) != 0) {
      fprintf(stderr, "mode %d: %d\n", (int)modes[i], (int)result);
      ++failures;
    }
  }
  if (quick(NULL) != -1) ++failures;
  dlclose(module);
  printf(failures ? "failed\n" : "c host ok\n");
  return failures ? 1 : 0;
}
