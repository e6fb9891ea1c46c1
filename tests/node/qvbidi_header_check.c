/* The communication library's header is one C interface: this unit compiles it as C. */
#include "bidi/qvbidi.h"

int qvbidi_header_compiles_as_c(void) { return (int)sizeof(qvbidi_firmware_update_record_tag); }
