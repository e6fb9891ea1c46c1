// The print-data file operations over two files cut from the input: merge
// both ways, stack, ZRT stack, separate, reverse, the white-ink rewrite,
// modify-divide and the print-time estimate into a private folder. Options:
// the model (one byte, modulo the models: QVR800, QVRmax, QVR5SP, QVR5, QVR2), cut position (2
// bytes, from the end of the options), the pause (0xFF: -1),
// the ZRT level (also the reversing mode and ink level, modulo 6); the files
// follow. A negative result
// leaves no output; a zero result leaves a job that reads back unit by unit,
// ends with its end record and the padding, and passes the stream reader's
// framing whenever both inputs do.
#include <algorithm>
#include <filesystem>

#include "fuzz_support.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "qvr800/qvr800_model.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr2/qvr2_records.h"
#include "qvrmax/qvrmax_model.h"
#include "platform/code_page.h"
#include "streamreader/stream_reader.h"

namespace {

namespace ma = qv::modelapi;
// The models whose file operations are fuzzed, by the leading byte.
const ma::RecordOpsModel* const kModels[] = {ma::qvr800::kDescription.recordOps, ma::qvrmax::kDescription.recordOps,
                                             ma::qvr5sp::kDescription.recordOps, ma::qvr5::kDescription.recordOps,
                                             &ma::qvr2::kRecordOps};

std::u16string Wide(const std::filesystem::path& p) { return qv::platform::Utf8ToUtf16(p.string()); }

bool Framed(std::span<const uint8_t> bytes) {
  qv::test::Stream s;
  std::string error;
  return qv::test::ParseStream(bytes.data(), bytes.size(), &s, &error);
}

void CheckOutput(int32_t rc, const std::filesystem::path& out, bool inputsFramed, const ma::RecordOpsModel& model) {
  std::error_code ec;
  if (rc < 0) {
    if (std::filesystem::exists(out, ec)) __builtin_trap();
    return;
  }
  // Unit by unit to the end record, then one zero run of the padding.
  ma::CRecordFile f;
  const std::u16string path = Wide(out);
  if (f.Open(path.c_str(), false) != 0) __builtin_trap();
  bool ended = false;
  uint64_t before = 0, padding = 0;
  for (int64_t r; (r = f.ReadRecord()) != 0;) {
    if (r < 0 || (ended && (padding || !f.ZeroRun()))) __builtin_trap();
    if (ended)
      padding = uint64_t(r);
    else
      before += uint64_t(r);
    if (f.IsEnd()) ended = true;
  }
  if (!ended || padding != ma::PaddingBytes(before, model.padding)) __builtin_trap();
  f.Close();
  if (inputsFramed) {
    std::vector<uint8_t> bytes(before + padding);
    FILE* in = std::fopen(out.c_str(), "rb");
    const size_t got = in ? std::fread(bytes.data(), 1, bytes.size(), in) : 0;
    if (in) std::fclose(in);
    if (got != bytes.size() || !Framed(bytes)) __builtin_trap();
  }
  std::filesystem::remove(out, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const ma::RecordOpsModel& model = *kModels[in.Byte() % std::size(kModels)];
  const uint32_t cutOption = in.Word();
  const uint8_t pauseByte = in.Byte();
  const int32_t pause = pauseByte == 0xFF ? -1 : pauseByte;
  const int32_t level = in.Byte();
  const std::span<const uint8_t> rest = in.Rest();
  const size_t cut = std::min<size_t>(cutOption, rest.size());
  const std::span<const uint8_t> a = rest.first(cut), b = rest.subspan(cut);

  const std::filesystem::path dir = qvfuzz::MachineRoot() / "records";
  std::filesystem::create_directories(dir);
  const auto pa = dir / "a.prn", pb = dir / "b.prn", out = dir / "out.prn";
  if (!qvfuzz::WriteFile(pa, a) || !qvfuzz::WriteFile(pb, b)) return 0;
  const std::u16string wa = Wide(pa), wb = Wide(pb), wo = Wide(out);
  const bool framed = Framed(a) && Framed(b);

  CheckOutput(ma::MergeDataFiles(wa.c_str(), wb.c_str(), wo.c_str(), model, ma::kMergeResults), out, framed, model);
  CheckOutput(ma::MergeDataFiles(wb.c_str(), wa.c_str(), wo.c_str(), model, ma::kMergeResults), out, framed, model);
  CheckOutput(ma::StackDataFiles(wa.c_str(), wb.c_str(), pause, wo.c_str(), model, ma::kStackResults), out, framed,
              model);
  CheckOutput(ma::StackDataZrtFiles(wa.c_str(), wb.c_str(), pause, level, wo.c_str(), model, ma::kStackResults), out,
              framed, model);
  const auto o2 = dir / "out2.prn";
  const std::u16string wo2 = Wide(o2);
  for (const auto& input : {wa, wb}) {
    const int32_t sep = ma::SeparateDataFiles(input.c_str(), wo.c_str(), wo2.c_str(), model, ma::kSeparateResults);
    CheckOutput(sep, o2, false, model);
    CheckOutput(sep, out, false, model);
    CheckOutput(ma::ReversalDataFiles(input.c_str(), wo.c_str(), level % 6, model, ma::kReverseResults), out, false,
                model);
    CheckOutput(ma::PolyEDataFiles(input.c_str(), wo.c_str(), level % 6, model, ma::kPolyEResults), out, false, model);
    // Modify-divide keeps a partial output: only the run matters here.
    ma::ModifyDivide2Files(input.c_str(), wo.c_str(), pause, level, model, ma::kModifyDivideResults);
    std::error_code ec;
    std::filesystem::remove(out, ec);
  }
  const int32_t rc = ma::PrintTimeFile(wa.c_str(), wo.c_str());
  std::error_code ec;
  if (rc < 0 && std::filesystem::exists(out, ec)) __builtin_trap();
  std::filesystem::remove(out, ec);
  return 0;
}
