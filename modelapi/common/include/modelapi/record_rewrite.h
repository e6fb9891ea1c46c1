// One-input print-data file operations: separating a job into its white and
// colour jobs, reversing the layer order with pauses, the white-ink level
// rewrite and the two-layer value rewrite, with their export bodies and maps.
#pragma once

#include <cstdint>

#include "modelapi/record_ops.h"

namespace qv::modelapi {

namespace rop {
using namespace code::rop;  // the PolyE rows too
}  // namespace rop

int32_t SeparateCore(CRecordFileSet3& files, const RecordOpsModel& model);
int32_t ReverseCore(CRecordFileSet2& files, uint8_t mode, const RecordOpsModel& model);
int32_t PolyECore(CPolyEFileSet& files, uint32_t level, const RecordOpsModel& model);
int32_t ModifyDivide2Core(CRecordFileSet2& files, uint8_t value1, uint8_t value2, const RecordOpsModel& model);

extern const ResultMap kSeparateResults;
extern const ResultMap kModifyDivideResults;
extern const ResultMap kPolyEResults;
extern const ResultMap kReverseResults;

// Export bodies. A mode above 4 or a level outside 0..4 is refused before any
// file is opened (the map's otherwise code).
int32_t SeparateDataFiles(const char16_t* input, const char16_t* white, const char16_t* colour,
                          const RecordOpsModel& model, const ResultMap& map);
int32_t ReversalDataFiles(const char16_t* input, const char16_t* output, int32_t mode, const RecordOpsModel& model,
                          const ResultMap& map);
int32_t PolyEDataFiles(const char16_t* input, const char16_t* output, int32_t level, const RecordOpsModel& model,
                       const ResultMap& map);
// The output is kept whatever the result.
int32_t ModifyDivide2Files(const char16_t* input, const char16_t* output, int32_t value1, int32_t value2,
                           const RecordOpsModel& model, const ResultMap& map);

}  // namespace qv::modelapi
