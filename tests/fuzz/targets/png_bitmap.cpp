// PNG files into bitmaps, then the alpha split and the white replacement on
// what was decoded. Options: none; the PNG bytes are the whole input. Sides
// are bounded to 2048 pixels here so one input stays small. A picture of at
// most 64 pixels a side is then printed as a PNG through the QVR800
// interface's job road (PrintPngJob: one band, and with alpha the transfer
// layer first) over the stand-in image library in the machine root, so every
// call into the library goes through the interface's bindings; the fuzz build
// checks each call's function type (-fsanitize=function).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/gdi.h"
#include "platform/machine.h"
#include "qvr800/qvr800_model.h"

namespace {

namespace fs = std::filesystem;
namespace ma = qv::modelapi;

constexpr int32_t kPrintedSide = 64;

// The QVR800 interface over the stand-in library, attached once.
struct Printing {
  std::unique_ptr<ma::ModelModule> module;
  std::vector<uint8_t> record;
  fs::path png;
  void (*reset)() = nullptr;  // the stand-in's StubReset: its journal emptied after each input
  Printing() {
    const fs::path root = qvfuzz::MachineRoot();
    std::error_code ec;
    const fs::path library = qv::platform::Machine::SpoolDriverDirectory() / "QVR800ImgPrcs.so";
    fs::create_directories(library.parent_path(), ec);
    fs::copy_file(QV_FUZZ_IMAGE_LIBRARY, library, fs::copy_options::overwrite_existing, ec);
    module = std::make_unique<ma::ModelModule>(ma::qvr800::kDescription);
    module->Attach(nullptr);
    if (!module->LibraryLoaded()) __builtin_trap();  // the road would test nothing
    reset = reinterpret_cast<void (*)()>(qv::platform::FindExport(module->library(), "StubReset"));
    record.assign(ma::qvr800::kDescription.optionsSize, 0);
    ma::DefaultOptions(ma::qvr800::kDescription, record.data());
    const std::string out = (root / "printed.prn").string();
    for (const ma::OptionField& f : ma::qvr800::kDescription.optionFields)
      if (std::string_view(f.key) == "szFileName" && out.size() < f.size)
        std::memcpy(record.data() + f.offset, out.c_str(), out.size() + 1);
    png = root / "input.png";
  }
};

void PrintAsPng(const uint8_t* data, size_t size) {
  static Printing printing;
  if (!qvfuzz::WriteFile(printing.png, std::vector<uint8_t>(data, data + size))) return;
  const ma::Placement placement{0, 0, kPrintedSide - 1, kPrintedSide - 1};
  ma::PrintPngJob(*printing.module, u"", printing.record.data(), placement,
                  qv::platform::Utf8ToUtf16(printing.png.string()), 0);
  if (printing.reset) printing.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace gdi = qv::platform::gdi;
  const size_t live = gdi::LiveObjectCount();
  gdi::Bitmap b = ma::LoadPngBitmapFromMemory(data, size, 2048);
  bool print = false;
  if (b) {
    const int bits = ma::GetBitmapBitsPerPixel(b);
    if (bits != 8 && bits != 24 && bits != 32) __builtin_trap();
    print = true;
    gdi::Bitmap colour = nullptr, alpha = nullptr;
    if (bits == 32 && ma::SplitAlphaBitmap(b, &colour, &alpha)) {
      if (ma::GetBitmapBitsPerPixel(colour) != 24 || ma::GetBitmapBitsPerPixel(alpha) != 8) __builtin_trap();
      ma::ReplacePureWhite(colour);
      gdi::DeleteObject(colour);
      gdi::DeleteObject(alpha);
    } else if (bits != 32) {
      ma::ReplacePureWhite(b);
    }
    gdi::DeleteObject(b);
  }
  if (gdi::LiveObjectCount() != live) __builtin_trap();  // every bitmap given back
  if (print) {
    // Small pictures only: the road's cost follows the canvas, not the input.
    gdi::Bitmap small = ma::LoadPngBitmapFromMemory(data, size, kPrintedSide);
    if (small) {
      gdi::DeleteObject(small);
      PrintAsPng(data, size);
    }
    if (gdi::LiveObjectCount() != live) __builtin_trap();
  }
  return 0;
}
