/* The deliverable's header is plain C. */
#include "QVR800AdUi.h"

int advanced_header_size_c(void) { return (int)sizeof(AdvancedSettings); }
