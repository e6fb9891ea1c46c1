/* QVR800QDlg.h compiled as C: the argument block's layout. */
#include "QVR800QDlg.h"

int QvQuickArgsSize(void) { return (int)sizeof(QuickArgs); }
int QvQuickArgsPathOffset(void) { return (int)offsetof(QuickArgs, szPath); }
