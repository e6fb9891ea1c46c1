// Job-record insertion into a whole print file: the job-name search, the
// modified stream in blocks and the final block. Options: byte 0 the
// parameter byte, byte 1 the block size step (1..256 KiB / 64).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "printerlib/send_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace prn = qv::prn;
  qvfuzz::Input in(data, size);
  const uint8_t parameter = in.Byte();
  const size_t block = 64 * (1 + size_t(in.Byte()) * 16);
  const auto file = in.Rest();
  const auto path = qvfuzz::MachineRoot() / "Temp" / "fuzz.tvx3";
  if (!qvfuzz::WriteFile(path, file)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  prn::InsertState state;
  state.file = f;
  prn::AddFileNameRecord(&state.records, u"C:\\jobs\\fuzz.tvx3");
  prn::AddPcInfoRecord(&state.records);
  prn::AddParameterRecord(&state.records, parameter);
  state.fileSize = file.size();
  state.insertAt = prn::FindInsertOffset(f);
  if (state.insertAt > int64_t(file.size())) __builtin_trap();
  std::vector<uint8_t> buffer(block), sent;
  for (;;) {
    const uint64_t n = prn::ReadWithInsert(&state, buffer.data(), buffer.size());
    if (n == 0) break;
    sent.insert(sent.end(), buffer.begin(), buffer.begin() + n);
  }
  const std::vector<uint8_t> last = prn::MakeFinalBlock(&state);
  std::fclose(f);
  // The stream keeps the file's size; bytes before the insertion point are the file's.
  if (sent.size() != file.size()) __builtin_trap();
  const size_t same = state.insertAt < 0 ? file.size() : size_t(state.insertAt);
  for (size_t i = 0; i < same && i < sent.size(); ++i)
    if (sent[i] != file[i]) __builtin_trap();
  // Without a job-name record the records go out once, at the start of the
  // final block (which is then never left out), and only zeros follow them.
  if (state.insertAt < 0) {
    if (last.size() < state.records.size() || !std::equal(state.records.begin(), state.records.end(), last.begin()))
      __builtin_trap();
    if (std::any_of(last.begin() + state.records.size(), last.end(), [](uint8_t b) { return b != 0; }))
      __builtin_trap();
  }
  // The final block fills the stream up to a multiple of 10240 (or is the
  // 20480 bytes that carry records pushed past the file's end).
  if (!last.empty() && last.size() != 20480 && (file.size() + last.size()) % 10240 != 0) __builtin_trap();
  return 0;
}
