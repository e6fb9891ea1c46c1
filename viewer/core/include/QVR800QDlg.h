/* C interface of the print-data viewer QVR800QDlg: the argument block of its
 * one export. The block is filled by the caller and only read by the viewer. */
#ifndef QVR800QDLG_H
#define QVR800QDLG_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#define QVR800QDLG_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#include <uchar.h>
#define QVR800QDLG_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* 528 bytes, little-endian. nMode 0: view a file from the command line or an
 * Open dialog; 1: view szPath so that the caller can save it afterwards.
 * nCallerFlag belongs to the caller and is never read. */
#pragma pack(push, 1)
typedef struct QuickArgs {
  int32_t nMode;
  int32_t nCallerFlag;
  char16_t szPath[260];
} QuickArgs;
#pragma pack(pop)
QVR800QDLG_STATIC_ASSERT(sizeof(QuickArgs) == 528, "QuickArgs size");
QVR800QDLG_STATIC_ASSERT(offsetof(QuickArgs, nCallerFlag) == 4, "nCallerFlag");
QVR800QDLG_STATIC_ASSERT(offsetof(QuickArgs, szPath) == 8, "szPath");

/* The export (ordinal 1): 0 or the dialog's result, or QVR800QDLG_FAILED when
 * no dialog ran to its end (no block, a mode other than 0 and 1, a file
 * refused in mode 1, the dialog not made, a fault inside); hosts that look it
 * up call it through QVR800QuickFn. */
#define QVR800QDLG_FAILED (-1)
/* Mode 1 on a transfer-layer file whose save the user asked for failed (the
 * Save As dialog itself, or the copy): the viewer said so in a box, and the
 * caller's file is the only copy of the data, so a caller keeps it. */
#define QVR800QDLG_NOT_SAVED (-2)
int32_t QVR800Quick(const QuickArgs* args);
typedef int32_t (*QVR800QuickFn)(const QuickArgs* args);

#ifdef __cplusplus
}
#endif

#endif
