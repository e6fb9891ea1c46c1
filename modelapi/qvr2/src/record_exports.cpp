// The QVR2Api print-data file operations over the shared record-file cores.
#include <utility>

#include "QVR2Api.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "platform/c_boundary.h"
#include "qvr2/qvr2_records.h"

namespace {

namespace ma = qv::modelapi;
namespace q2 = qv::modelapi::qvr2;

// The exported functions below run their work through here, each giving the code to return if the
// body throws. As this is noexcept, an exception that still got out would end the process instead
// of unwinding into a C caller.
template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

}  // namespace

extern "C" {

// The same result table serves twice: its otherwise entry answers for an exception, and the whole
// table goes to the core for its own results. Both uses must name the same table, or a caller
// would get codes of another operation.
int32_t QVR2MergeData(const QVR2Char* whiteJob, const QVR2Char* colourJob, const QVR2Char* output) {
  return Guard(ma::kMergeResults.otherwise,
               [&] { return ma::MergeDataFiles(whiteJob, colourJob, output, q2::kRecordOps, ma::kMergeResults); });
}

int32_t QVR2StackData(const QVR2Char* firstJob, const QVR2Char* secondJob, int32_t pause, const QVR2Char* output) {
  return Guard(ma::kStackResults.otherwise, [&] {
    return ma::StackDataFiles(firstJob, secondJob, pause, output, q2::kRecordOps, ma::kStackResults);
  });
}

// Shares kStackResults with QVR2StackData, so a caller reads the codes of both in the same way;
// level is the only added argument.
int32_t QVR2StackData_ZRT(const QVR2Char* firstJob, const QVR2Char* secondJob, int32_t pause, int32_t level,
                          const QVR2Char* output) {
  return Guard(ma::kStackResults.otherwise, [&] {
    return ma::StackDataZrtFiles(firstJob, secondJob, pause, level, output, q2::kRecordOps, ma::kStackResults);
  });
}

// The white output comes before the colour output, as the white job does in QVR2MergeData. Both
// have the same type, so a swap would compile unnoticed.
int32_t QVR2SeparateData(const QVR2Char* input, const QVR2Char* whiteOutput, const QVR2Char* colourOutput) {
  return Guard(ma::kSeparateResults.otherwise, [&] {
    return ma::SeparateDataFiles(input, whiteOutput, colourOutput, q2::kRecordOps, ma::kSeparateResults);
  });
}

// The mode is passed on as it came; no range is checked at this level.
int32_t QVR2ReversalData(const QVR2Char* input, const QVR2Char* output, int32_t mode) {
  return Guard(ma::kReverseResults.otherwise,
               [&] { return ma::ReversalDataFiles(input, output, mode, q2::kRecordOps, ma::kReverseResults); });
}

int32_t QVR2PolyEData(const QVR2Char* input, const QVR2Char* output, int32_t level) {
  return Guard(ma::kPolyEResults.otherwise,
               [&] { return ma::PolyEDataFiles(input, output, level, q2::kRecordOps, ma::kPolyEResults); });
}

// The two values are plain integers side by side, so only their order tells them apart on the way
// to the core.
int32_t QVR2ModifyDivide2(const QVR2Char* input, const QVR2Char* output, int32_t value1, int32_t value2) {
  return Guard(ma::kModifyDivideResults.otherwise, [&] {
    return ma::ModifyDivide2Files(input, output, value1, value2, q2::kRecordOps, ma::kModifyDivideResults);
  });
}

}  // extern "C"
