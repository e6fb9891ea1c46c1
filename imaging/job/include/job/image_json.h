// Image-process members of a job's JSON text: the colour files, halftoning
// method, CMYK input, table halftoning and output kind that override what the
// record builders derive from the job settings.
#pragma once

#include <cstdint>
#include <string_view>

#include "params/param_records.h"

namespace qv::img {

// Applies the image-process keys of UTF-8 JSON text to both records in place
// and answers 0. Text that is not one JSON object of valid UTF-8 (the rule of
// ReadJobSettingsJson) changes nothing and answers kJobJsonNotObject; a member
// of the wrong kind (or a number outside the 32-bit range) is skipped.
int32_t ApplyImgProcessJson(std::string_view utf8, PrintAreaParam& area, ImgProcessParam& param);
int32_t ApplyImgProcessJsonW(std::u16string_view text, PrintAreaParam& area, ImgProcessParam& param);

}  // namespace qv::img
