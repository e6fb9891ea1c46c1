// QVR2ExtractData: the shared ExtractData body over the QVR2 reader.
#include <algorithm>
#include <climits>
#include <utility>

#include "QVR2Api.h"
#include "modelapi/preview.h"
#include "platform/c_boundary.h"
#include "qvr2/qvr2_reader.h"

extern "C" int32_t QVR2ExtractData(const QVR2Char* path, QVR2ExtractDataInfo* info, const QVR2Char* pngPath,
                                   QVR2Size maxSize) {
  namespace ma = qv::modelapi;
  return qv::platform::GuardedCall<int32_t>(ma::extract::kLoadFailed, [&] {
    // 0 is the picture's own size; sides beyond INT32_MAX are no limit either.
    const auto side = [](uint64_t v) { return int32_t(std::min<uint64_t>(v & 0xFFFFFFFFu, INT32_MAX)); };
    return ma::ExtractDataFile(ma::qvr2::kReaderModel, path, reinterpret_cast<uint8_t*>(info), pngPath, side(maxSize),
                               side(maxSize >> 32));
  });
}
