// The print-data reader: the input (after two option bytes, the model — 0
// QVR800, 1 QVRmax, 2 QVR5SP, 3 QVR5, 4 QVR2, modulo the models — and the white
// plane selection) is a
// print-data file, loaded header-only and whole, then run
// through ExtractData into a PNG of at most 64 x 64 pixels. The reader runs
// with the limit the exports and the viewer have (tvp::kFileMemoryLimit): a
// load never asks for more. A load never writes a text longer
// than the message buffer; a file that loads has a total layer (the last
// buffer) as its last list entry.
#include <stdlib.h>

#include <filesystem>

#include "fuzz_support.h"
#include "QVR5SPApi.h"
#include "modelapi/preview.h"
#include "platform/code_page.h"
#include "qvr800/qvr800_reader.h"
#include "qvr5/qvr5_reader.h"
#include "qvr5sp/qvr5_readers.h"
#include "qvr2/qvr2_reader.h"
#include "qvrmax/qvrmax_reader.h"

namespace {

namespace ma = qv::modelapi;
const ma::TvpReaderModel* const kModels[] = {&ma::qvr800::kReaderModel, &ma::qvrmax::kReaderModel,
                                             &ma::qvr5sp::kReaderModel, &ma::qvr5::kReaderModel,
                                             &ma::qvr2::kReaderModel};

// A private folder, removed at exit.
struct TempFolder {
  std::filesystem::path dir;
  TempFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "qvfuzz-tvpXXXXXX").string();
    if (mkdtemp(t.data())) dir = t;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};
const std::filesystem::path& Folder() {
  static const TempFolder folder;
  return folder.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const ma::TvpReaderModel& model = *kModels[in.Byte() % std::size(kModels)];
  const uint8_t whitePlane = in.Byte();
  const auto rest = in.Rest();
  const std::filesystem::path file = Folder() / "input.tvx3";
  if (!qvfuzz::WriteFile(file, std::vector<uint8_t>(rest.begin(), rest.end()))) return 0;
  const std::u16string path = qv::platform::Utf8ToUtf16(file.string());
  for (bool headerOnly : {true, false}) {
    ma::CTvpFile f(model, path);
    char16_t msg[48] = {};
    msg[47] = 0x7777;
    uint32_t bg = 0;
    const int32_t rc = f.Load({msg, 47}, whitePlane, &bg, headerOnly, true);
    if (msg[47] != 0x7777) __builtin_trap();
    if (f.allocatedBytes() > ma::tvp::kFileMemoryLimit) __builtin_trap();
    if (rc == 0 && !headerOnly && (f.entries().empty() || f.entries().back().layer != f.layerCount() - 1))
      __builtin_trap();
  }
  const std::u16string png = qv::platform::Utf8ToUtf16((Folder() / "out.png").string());
  uint8_t info[512];
  static_assert(sizeof(QVR800ExtractDataInfo) <= sizeof info && sizeof(QVR5SPExtractDataInfo) <= sizeof info &&
                sizeof(QVR2ExtractDataInfo) <= sizeof info);
  ma::ExtractDataFile(model, path.c_str(), info, png.c_str(), 64, 64);
  return 0;
}
