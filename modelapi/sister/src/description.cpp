// The family's print-to-file ports.
#include "sister/description.h"

namespace qv::modelapi::dtg {

const char* const kFilePorts[8] = {
    "QV1FPort:", "QVR2FPort:", "QVRmaxFPort:", "QVR5FPort:", "QVR5SPFPort:", "QVR900PBFPort:", "QVR650FPort:", "FILE:"};

}  // namespace qv::modelapi::dtg
