/* A C host of qvlib: loads the library file by path and sends one print file
 * as qvlib_bindings does (parameter 0, padding flag 1), so a test can compare
 * what both put on the wire.
 *   qvlib_send_host <qvlib file> <printer name> <file path>   prints the code */
#include "qvlib/qvlib.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Texts of the test are ASCII: widened unit by unit. */
static char16_t* Widen(const char* text) {
  size_t n = strlen(text);
  char16_t* wide = calloc(n + 1, sizeof *wide);
  if (wide == NULL) return NULL;
  for (size_t i = 0; i < n; ++i) wide[i] = (unsigned char)text[i];
  return wide;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: qvlib_send_host <qvlib file> <printer name> <file path>\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  /* The pointer's type is the one of qvlib.h's declaration. */
  __typeof__(&QVR_SendFileModified) send;
  *(void**)&send = dlsym(lib, "QVR_SendFileModified");
  char16_t* name = Widen(argv[2]);
  char16_t* path = Widen(argv[3]);
  if (send == NULL || name == NULL || path == NULL) return 1;
  printf("%d\n", send(name, path, 0, 1));
  free(name);
  free(path);
  return 0;
}
