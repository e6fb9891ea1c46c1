// The page preview's record through the stream writer of the job.
#include "records/stream_format.h"
#include "records/writer.h"
#include "stage/page_preview.h"

namespace qv::img {

// Encodes the preview and hands it to the job's writer; a null preview or failed encoding gives a
// record without data. recordBytes, rounded up to a multiple of 4, is set even when the writer is
// rejected.
int32_t WritePreviewRecord(PrintDataWriter* writer, const PagePreview* preview, int32_t* recordBytes) {
  std::vector<uint8_t> png;
  if (preview != nullptr && EncodePreviewPng(*preview, png) != 0) png.clear();
  const uint32_t n = static_cast<uint32_t>(png.size());
  if (recordBytes != nullptr) *recordBytes = static_cast<int32_t>((kSharpHeadSize + n + 3) & ~3u);
  if (!IsValidHandle(writer)) return kErrPreviewWriter;
  return WriteRecordWithData(writer, static_cast<uint16_t>(CommandId::PagePreview), png.data(), n, kErrPreviewOutput);
}

}  // namespace qv::img
