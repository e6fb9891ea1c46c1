/* The print-data viewer library QVR800QDlg: its one export QVR800Quick and the
 * argument block a caller fills. Mode 0 shows the viewer without a file,
 * mode 1 the file at path. The result is the viewer dialog's end code: 1 or
 * 257 when the user chose to save (257 for a roll print method), 2 when it was
 * closed; -1 when nothing was shown. The viewer only reads the block. */
#ifndef QV_VIEWER_QVR800QDLG_H
#define QV_VIEWER_QVR800QDLG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_QUICK_PATH_UNITS 260

#pragma pack(push, 1)
typedef struct QuickArgs {
  int32_t mode;       /* 0: the viewer alone; 1: the file at path */
  int32_t callerFlag; /* the caller's; the viewer neither reads nor changes it */
#ifdef __cplusplus
  char16_t path[QV_QUICK_PATH_UNITS]; /* UTF-16, zero-terminated */
#else
  uint16_t path[QV_QUICK_PATH_UNITS];
#endif
} QuickArgs;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(QuickArgs) == 528, "QuickArgs is 528 bytes");
static_assert(offsetof(QuickArgs, callerFlag) == 4, "callerFlag at 4");
static_assert(offsetof(QuickArgs, path) == 8, "path at 8");
#else
_Static_assert(sizeof(QuickArgs) == 528, "QuickArgs is 528 bytes");
_Static_assert(offsetof(QuickArgs, path) == 8, "path at 8");
#endif

#define QV_QUICK_MODE_VIEWER 0
#define QV_QUICK_MODE_FILE 1

typedef int32_t (*QVR800QuickFn)(QuickArgs* args);

#ifdef __cplusplus
}
#endif

#endif
