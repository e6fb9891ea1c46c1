/* A plain C program linked against the deployed qvlib through qvlib.lib: the
 * header compiles as C and the import script resolves every function. */
#include "qvlib/qvlib.h"

#include <stdio.h>
#include <string.h>

static int Count(uint32_t type, const char16_t* name, void* context) {
  (void)type;
  (void)name;
  ++*(int*)context;
  return 1;
}

int main(void) {
  char path[260];
  char16_t address[49];
  int count = 0;
  QVR_GetDriverPathA(path);
  if (strstr(path, "/spool/drivers/x64/3/") == NULL) return 1;
  if (QVR_GetLanguageMode(1024) != 1033 || QVR_GetCustomMode(1024) != 0) return 2;
  if (QVR_EnumPrinter(0x600007FFu, Count, &count) != 0 || count != 0) return 3;
  if (QVR_GetPrinterAddress(address, u"none") != 0 || QVR_GetPrinterType(u"none") != 0) return 4;
  char16_t wide[260];
  QVR_GetDriverPathW(wide);
  if (wide[0] != path[0] || QVR_IsOnlineAddress(NULL) != 0) return 5;
  /* No printer name: the send code, nothing opened. */
  if (QVR_SendFileWithName(NULL, NULL, NULL) != -2 || QVR_SendFileModified(NULL, NULL, 0, 0) != -2 ||
      QVR_SendResource(NULL, NULL) != -2)
    return 6;
  puts("qvlib linked");
  return 0;
}
