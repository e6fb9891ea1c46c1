/* The C interface as a C program sees it: the header compiles as C, the
 * records keep the layout the library was built with, and the entries link
 * with C names. */
#include <stddef.h>

#include "bidi/qvbidi.h"

_Static_assert(sizeof(qvbidi_error_tag) == 16, "error record size");
_Static_assert(offsetof(qvbidi_error_tag, detail) == 8, "error record detail");
_Static_assert(sizeof(qvbidi_bytes_tag) == 16, "bytes record size");
_Static_assert(offsetof(qvbidi_bytes_tag, data) == 8, "bytes record data");

/* The code a NULL handle leaves in the record, or -2 when a result came. */
int qvtest_c_null_handle_code(void) {
  qvbidi_error_tag error = {0, NULL};
  char* text = qvbidi_fetch_printer_status(NULL, &error);
  if (text != NULL) {
    qvbidi_free_string(text);
    return -2;
  }
  return error.code;
}
