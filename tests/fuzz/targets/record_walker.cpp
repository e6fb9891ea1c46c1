// The record walk over a whole print file, record by record to its end or
// its first framing fault.
#include "fuzz_support.h"
#include "records/record_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::img::RecordWalker walker(data, size);
  qv::img::RecordView view;
  size_t end = 0;
  while (walker.Next(&view) == 1) {
    // Records follow each other and stay inside the data.
    if (view.offset != end || view.size == 0 || view.offset + view.size > size) __builtin_trap();
    end = view.offset + view.size;
  }
  return 0;
}
