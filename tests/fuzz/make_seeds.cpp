// qv_fuzz_seeds <corpus folder>: writes the seed inputs of every fuzz target
// into <corpus folder>/<target>/, each a small valid input made by the
// project's own generators (the model-file generator, the print-data and
// transfer-layer writers, the emulator's answers, the JSON writer) behind the
// option bytes the target reads first.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "bidi/live_status.h"
#include "job/trans_layer.h"
#include "modelfiles/model_files.h"
#include "params/job_settings.h"
#include "platform/cpu_info.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/bidi_printer.h"
#include "qvemu/model_profiles.h"
#include "qvtest/record_fixture.h"
#include "qvtest/writer_stream.h"
#include "records/internal/writer_records.h"
#include "records/writer.h"

namespace fs = std::filesystem;
namespace mf = qv::modelfiles;
using Bytes = std::vector<uint8_t>;

namespace {

// Set from the command line before the first Seed call, which builds its paths from it.
fs::path g_out;
// Counts seeds that could not be written and PNGs that libpng gave up on; a non-zero count makes
// the program exit with 1.
int g_failures = 0;

// Writes the option bytes followed directly by the body, the order in which qvfuzz::Input reads
// them: {1} with body 41 00 becomes 01 41 00. An existing seed of the same name is replaced. A
// failed write is counted and the run goes on, so one bad seed does not lose the others.
void Seed(const std::string& target, const std::string& name, std::initializer_list<uint8_t> options,
          const Bytes& body) {
  Bytes bytes(options);
  bytes.insert(bytes.end(), body.begin(), body.end());
  fs::create_directories(g_out / target);
  if (!qvfuzz::WriteFile(g_out / target / name, bytes)) ++g_failures;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Widens each character to a little-endian pair, 'A' to 41 00, which is the layout
// Input::RestUtf16 reads back. The zero high byte is right for ASCII alone, so text beyond it must
// not be passed.
Bytes Utf16(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(uint8_t(c));
    out.push_back(0);
  }
  return out;
}

// A one-layer print stream of the record writer with two short lines.
Bytes PrintStream(const std::string& jobName) {
  // The writer keeps a pointer to this buffer and appends to it, so the buffer has to outlive the
  // writer, which is freed before the return.
  Bytes out;
  qv::img::PrintDataWriter* w = qvtest::NewFixedClockWriter(&out);
  qv::img::WriteJobHeader(w, qvtest::kSampleColourLayer, qvtest::SampleJobSettings(jobName), 1, 1);
  const uint8_t line[8] = {0xF0, 0x0F, 0xFF, 0, 0x11, 0x22, 0x33, 0x44};
  for (int y = 0; y < 2; ++y) {
    // Each raster record follows the line feed for its own y. Both lines carry the same eight
    // bytes.
    qv::img::WriteLineFeed(w, y);
    qv::img::WriteRasterRecord(w, line, sizeof line, 0, 0, 0, 0, 0);
  }
  qv::img::WriteGraphicsEnd(w);
  qv::img::WriteJobEnd(&w, 1, 1, 0);
  qv::img::FreePrintDataWriter(w);
  return out;
}

// A transfer-layer file of a 24-pixel page with a grey ramp on two lines.
Bytes TransferLayer() {
  Bytes out;
  qv::img::PrintDataWriter* w = qv::img::CreatePrintDataWriter(&out, &qvtest::AppendToBytes, 0, 0, 0);
  int32_t code = 0;
  // code reports whether the layer writer could be made. Only on 0 is tw used and freed, while w
  // is freed on both paths and after tw, which was built on it.
  qv::img::TransLayerWriter* tw = qv::img::CreateTransLayerWriter(w, 24, 0, 7, &code);
  // Bytes per row, rounded up to a multiple of four: 24 pixels give 72, which is already one,
  // while 25 would give 75 and become 76.
  const size_t stride = (24 * 3 + 3) & ~size_t{3};
  // Three rows filled with 255. The loop below changes rows 0 and 1, so row 2 stays blank.
  Bytes band(stride * 3, 255);
  for (int x = 0; x < 24; ++x) {
    // The ramp runs from 0 to 230 in steps of 10, so it fits a byte without wrapping.
    band[3 * x] = band[3 * x + 1] = band[3 * x + 2] = uint8_t(x * 10);          // line 0: a ramp
    if (x >= 8 && x < 16) band[stride + 3 * x] = band[stride + 3 * x + 1] = 0;  // line 1: a short segment
  }
  if (code == 0) {
    qv::img::MakeTransBand(tw, band.data(), 24, 3, 0);
    qv::img::FreeTransLayerWriter(tw);
  }
  qv::img::FreePrintDataWriter(w);
  return out;
}

// A file that cannot be opened gives an empty result rather than a failure, and a seed made from
// it then holds just its option bytes.
Bytes ReadAll(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Bytes out;
  if (f == nullptr) return out;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

// A spooler store as the spooler writes it: a driver, file and USB ports,
// two printers (one with printer data and a held job) and a finished job.
Bytes SpoolerStore() {
  namespace qp = qv::platform;
  using qp::Spooler;
  // The driver and the ports are added before the printers that name them. Both printers use the
  // file port, so the USB port is stored without a printer.
  qp::DriverInfo driver;
  driver.name = "Velmora QVR800";
  Spooler::AddPrinterDriver(driver);
  qp::PortInfo file;
  file.name = "QVR800FPort:";
  file.kind = qp::PortKind::kFile;
  file.outputPath = "out/job.prn";
  Spooler::AddPort(file);
  qp::PortInfo usb;
  usb.name = "USB001";
  usb.kind = qp::PortKind::kUsb;
  Spooler::AddPort(usb);
  for (const char* name : {"Shirts", "Held"}) {
    qp::PrinterInfo p;
    p.name = name;
    p.driver = driver.name;
    p.port = file.name;
    Spooler::AddPrinter(p);
  }
  qp::SpoolerBench::SeedPrinterData("Shirts", "VlKovCheck", {qp::kRegDword, {1, 0, 0, 0}});
  // Set before the documents are written below, so that the job sent to Held stays in its queue
  // while the one for Shirts can finish.
  qp::PrinterBehaviour held;
  held.holdJobs = true;
  qp::SpoolerBench::SetBehaviour("Held", held);
  for (const char* name : {"Shirts", "Held"}) {
    qp::PrinterHandle h = nullptr;
    // A printer that does not open is skipped. Once it is open, the handle is closed whether or
    // not a document could be started.
    if (!Spooler::OpenPrinter(name, 0, &h)) continue;
    qp::DocInfo doc;
    doc.document = "job";
    doc.datatype = "RAW";
    if (Spooler::StartDocPrinter(h, doc) != 0) {
      uint32_t written = 0;
      Spooler::StartPagePrinter(h);
      Spooler::WritePrinter(h, "bytes", 5, &written);
      Spooler::EndPagePrinter(h);
      Spooler::EndDocPrinter(h);
    }
    Spooler::ClosePrinter(h);
  }
  // Reads back the file the calls above left in the state directory, so the seed has the layout
  // the spooler itself writes.
  return ReadAll(qp::Machine::StateDirectory("spooler") / "spooler.json");
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A small PNG written by libpng into memory: rows top first at the file's depth.
Bytes Png(uint32_t w, uint32_t h, int colourType, int depth, const Bytes& rows, std::vector<png_color> palette = {},
          Bytes alpha = {}, bool interlaced = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point. The structures are released, the failure
  // is counted and an empty image is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ++g_failures;
    return {};
  }
  // Appends libpng's output to out through the io pointer, so the image never touches the disk
  // until Seed writes it.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency go in before png_write_info, which writes the chunks that precede the
  // image data.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
  png_write_info(png, info);
  // With Adam7 this is 7, and the full set of rows is handed over once per pass; libpng picks out
  // the pixels that belong to each.
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  // The row size follows from the data, so rows must hold h rows of equal length: the 3 x 2 RGB
  // seed passes 18 bytes, giving 9 per row.
  const size_t rowBytes = rows.size() / h;
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t r = 0; r < h; ++r) png_write_row(png, const_cast<png_bytep>(rows.data() + r * rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

// Exits with 2 on wrong usage, 1 if a seed failed and 0 otherwise. Several blocks change shared
// objects or the machine state as they go, so the order of the seeds matters.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  g_out = argv[1];
  qvfuzz::MachineRoot();  // the settings defaults read the machine

  // Job settings and image-process JSON.
  qv::img::JobSettings s = qv::img::InitJobSettings();
  // Taken before the fields below are changed, so the first two seeds hold the untouched defaults,
  // once as 8-bit text and once as UTF-16.
  const std::string defaults = qv::img::JobSettingsToJson(s);
  Seed("job_settings_json", "defaults.json", {0}, Text(defaults));
  Seed("job_settings_json", "defaults-utf16.json", {1}, Utf16(defaults));
  // These changes build on the same settings object, so the film seed differs from the defaults in
  // just these five fields.
  s.byPrintMethod = 2;
  s.byInk = 1;
  s.byInkVolume = 7;
  s.byTransLayer = 2;
  s.uiReserved1 = qv::img::kDtgFilmWhiteRules;
  Seed("job_settings_json", "film.json", {6}, Text(qv::img::JobSettingsToJson(s)));
  // In a raw literal the doubled backslashes reach the file as written, where JSON reads each pair
  // as one backslash.
  Seed("image_process_json", "colour-files.json", {0},
       Text(R"({"BinarizationType":5,"cProfileFilePath":"C:\\drv\\QVR800N_CO.tvl","cCalFilePath":"cal.tvc",)"
            R"("cImproveFilePath":"x.tvia","bPureCMYK":1,"bColorToWhite":0,"bFileOutput":1})"));
  Seed("image_process_json", "cmyk-input.json", {1},
       Utf16(R"({"bInputCMYK":1,"iWidthCMYK":640,"iHeightCMYK":480,"cCMYKFilePath":"in.cmyk",)"
             R"("bInputBH13TBL":1,"cBH13TBLFilePath":"t.tbl","iColorType":2,"iColorSize":4})"));

  // Colour and model table files.
  Seed("color_calibration", "colour.tvc", {0, 0, 0, 0, 0, 0}, mf::MakeCalibrationFile(false));
  Seed("color_calibration", "white.tvc", {1, 20, 1, 0xFF, 2, 0}, mf::MakeCalibrationFile(true));
  Seed("color_balance", "balance.tvcb", {1, 0xFF, 0, 2}, Text(mf::MakeBalanceFile()));
  Seed("color_lut", "four.tvl", {0}, mf::MakeLutFile(false, "QVR800N_CO.tvl"));
  Seed("color_lut", "five.tvl", {1}, mf::MakeLutFile(true, "QVR800N_WCMYK.tvl"));
  Seed("color_improve", "contrast.tvia", {20}, mf::MakeImproveFile());
  Seed("color_chroma", "chroma.tvcp", {20}, mf::MakeChromaFile());
  // The first option byte repeats the number passed to the generator, 7 here and 3 in the next
  // seed; change them together.
  Seed("white_weights", "weights.tvw7", {7, 0, 16}, Text(mf::MakeWhiteWeightFile(7, false, false)));
  Seed("white_weights", "weights-hr-eco.tvw3", {3, 3, 16}, Text(mf::MakeWhiteWeightFile(3, true, true)));
  Seed("halftone_params", "colour.tvbh", {0, 128}, Text(mf::MakeHalftoneParamFile(false)));
  Seed("halftone_params", "white.tvbh", {3, 200}, Text(mf::MakeHalftoneParamFile(true)));
  // The same generated file is used under two sets of options, so the two seeds differ in their
  // first five bytes alone.
  Seed("autosetting", "reduce3.tva", {0x07, 0, 0, 0, 3}, mf::MakeAutoSettingFile());
  Seed("autosetting", "fixed.tva", {0x08, 0, 0, 0, 0}, mf::MakeAutoSettingFile());
  Seed("trans_mask", "ramp.tvtr", {2, 0, 0}, TransferLayer());

  // Print files.
  const Bytes stream = PrintStream("shirt");
  Seed("record_walker", "job.tvx3", {}, stream);
  // Both insert seeds and the walker seed share one stream, and the insert seeds differ in their
  // options.
  Seed("record_insert", "job.tvx3", {5, 0}, stream);
  Seed("record_insert", "job-small-blocks.tvx3", {0, 1}, stream);
  // Two jobs for the file operations: cut position, pause, level, then both files.
  // The model byte (0 QVR800, 1 QVRmax, 2 QVR5SP, 3 QVR5), then the options and both files.
  auto pair = [](const Bytes& a, const Bytes& b, uint8_t pause, uint8_t level, uint8_t model = 0) {
    // The cut position is the size of the first file in two big-endian bytes, so 3000 is stored as
    // 0B B8. The first file must therefore stay below 65536 bytes. The second has no length of its
    // own and runs to the end of the input.
    Bytes out = {model, uint8_t(a.size() >> 8), uint8_t(a.size()), pause, level};
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  const Bytes white = qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({4, 5, 9})}));
  const Bytes colour = qvtest::BuildFixtureJob(qvtest::ColourJob(qvtest::ColourLayer({2, 5, 11})));
  // Also used by the tvp_reader seeds further down, after its platen size has been set.
  qvtest::FixtureJob both = qvtest::ColourJob(qvtest::ColourLayer({1, 2}));
  both.inkSet = 0x14;
  both.preview = true;
  const Bytes white2 = qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({1}), qvtest::WhiteLayer({3, 4})}));
  Seed("record_ops", "white-colour.bin", {}, pair(white, colour, 0xFF, 6));
  Seed("record_ops", "two-white-colour-and-white.bin", {}, pair(white2, qvtest::BuildFixtureJob(both), 20, 9));
  Seed("record_ops", "qvrmax-white-colour.bin", {}, pair(white, colour, 5, 3, 1));
  Seed("record_ops", "qvrmax-two-white-colour-and-white.bin", {},
       pair(white2, qvtest::BuildFixtureJob(both), 20, 9, 1));
  // Extra-ink jobs: a colour job of ink set 0x50 with 0xAB rasters, layer
  // mode 2 and its 0xA6 record; a white-and-colour job of 0x54.
  std::vector<uint8_t> extraDots(40, 0);
  // Five of the 40 entries are set, the last one at the final index 39. The three extra-ink jobs
  // that follow all take this table.
  extraDots[0] = 10;
  extraDots[7] = 5;
  extraDots[16] = 12;
  extraDots[23] = 6;
  extraDots[39] = 11;
  // Copied into extraColour, extraBoth and, later, extraReader and rows600, so a change here
  // reaches seeds of both record_ops and tvp_reader.
  qvtest::FixtureLayer extraLayer = qvtest::ColourLayer({2, 5, 11});
  extraLayer.raster2 = 0xAB;
  extraLayer.extraMode = 2;
  qvtest::FixtureJob extraColour = qvtest::ColourJob(extraLayer);
  extraColour.inkSet = 0x50;
  extraColour.extraDots = extraDots;
  qvtest::FixtureJob extraBoth = qvtest::WhiteJob({qvtest::WhiteLayer({1, 2}), extraLayer});
  extraBoth.inkSet = 0x54;
  extraBoth.extraDots = extraDots;
  const Bytes extraColourJob = qvtest::BuildFixtureJob(extraColour), extraBothJob = qvtest::BuildFixtureJob(extraBoth);
  Seed("record_ops", "qvr5sp-white-extra-ink-colour.bin", {}, pair(white, extraColourJob, 5, 3, 2));
  // The same job serves as both files.
  Seed("record_ops", "qvr5sp-extra-ink-both-twice.bin", {}, pair(extraBothJob, extraBothJob, 20, 2, 2));
  Seed("record_ops", "qvr5-white-extra-ink-colour.bin", {}, pair(white, extraColourJob, 5, 3, 3));
  // QVR2: the separation without a survey on a nine-layer job, stacks of ink set 20.
  qvtest::FixtureJob nine = qvtest::WhiteThenColourJob();
  // Appends seven layers, white for even i and colour for odd i, with the values 10 to 16: four
  // white and three colour.
  for (int i = 0; i < 7; ++i)
    nine.layers.push_back(i % 2 ? qvtest::ColourLayer({10 + i}) : qvtest::WhiteLayer({10 + i}));
  // Model byte 4 goes with the qvr2 seeds, here and in tvp_reader.
  Seed("record_ops", "qvr2-nine-layers-and-white.bin", {}, pair(qvtest::BuildFixtureJob(nine), white, 0xFF, 5, 4));
  Seed("record_ops", "qvr2-both-twice.bin", {},
       pair(qvtest::BuildFixtureJob(qvtest::WhiteThenColourJob()),
            qvtest::BuildFixtureJob(qvtest::WhiteThenColourJob()), 20, 8, 4));

  // Print files for the reader: white plane selection, then the file.
  qvtest::FixtureLayer oneBit = qvtest::ColourLayer({0, 8, 16});
  oneBit.dotMode = 0;
  qvtest::FixtureLayer low = qvtest::ColourLayer({0, 8});
  // Sets both resolution fields to 600, which is what separates this layer from the other colour
  // fixtures along with its compress value.
  low.resolutionX = low.resolution = 600;
  low.compress = 0;
  qvtest::FixtureJob lowJob = qvtest::ColourJob(low);
  qvtest::FixtureJob withWhite = qvtest::WhiteJob({qvtest::WhiteLayer({0, 8}), qvtest::ColourLayer({0, 8})});
  withWhite.inkSet = 0x14;
  // Done through pointers so that the jobs themselves change. It has to come after the record_ops
  // seeds, which use both without this platen size, and before the BuildFixtureJob calls below,
  // which take the fields as they stand.
  for (qvtest::FixtureJob* j : {&both, &lowJob, &withWhite}) {
    j->platenWidth = 600;
    j->platenHeight = 1200;
  }
  qvtest::FixtureJob oneBitJob = qvtest::ColourJob(oneBit);
  oneBitJob.platenWidth = 600;
  oneBitJob.platenHeight = 1200;
  // Built once and reused under model bytes 0, 1 and 4, and for the shortened file.
  const Bytes colourAndWhite = qvtest::BuildFixtureJob(withWhite);
  Seed("tvp_reader", "colour-one-bit.tvx3", {0, 0}, qvtest::BuildFixtureJob(oneBitJob));
  Seed("tvp_reader", "colour-two-bit-preview.tvx3", {0, 0}, qvtest::BuildFixtureJob(both));
  Seed("tvp_reader", "colour-and-white.tvx3", {0, 0}, colourAndWhite);
  Seed("tvp_reader", "qvrmax-colour-and-white.prn", {1, 0}, colourAndWhite);
  Seed("tvp_reader", "600-dpi.tvx3", {0, 0}, qvtest::BuildFixtureJob(lowJob));
  // Ends the file after 2700 bytes, in the middle of a layer. The full job must be at least that
  // long, or the range would run past its end, so a smaller fixture needs a smaller number here.
  Seed("tvp_reader", "cut-in-a-layer.tvx3", {0, 0}, Bytes(colourAndWhite.begin(), colourAndWhite.begin() + 2700));
  // The second option byte is 0xFF for the two jobs that have white layers only, and 0 for the
  // others.
  Seed("tvp_reader", "white-job.tvx3", {0, 0xFF}, white);
  Seed("tvp_reader", "qvrmax-white-job.prn", {1, 0xFF}, white);
  Seed("tvp_reader", "qvr2-colour-and-white.tvx4", {4, 0}, colourAndWhite);
  Seed("tvp_reader", "qvr2-600-dpi.tvx4", {4, 0}, qvtest::BuildFixtureJob(lowJob));
  // Extra-ink jobs: six-value cells, 0xA6, mode 16 and 1200 x 900 / 600 layers.
  qvtest::FixtureLayer mode16 = qvtest::ColourLayer({3});
  mode16.compress = 16;
  mode16.raster = 0xAC;
  qvtest::FixtureLayer rows900 = qvtest::WhiteLayer({0, 8, 16});
  rows900.resolution = 900;
  rows900.byte14 = 0x10;  // extra-white factor 8
  // A copy of the extra-ink layer that differs in its resolution alone, which puts both
  // resolutions of one layer kind into the same job.
  qvtest::FixtureLayer rows600 = extraLayer;
  rows600.resolution = 600;
  qvtest::FixtureJob extraReader = qvtest::WhiteJob({rows900, extraLayer, mode16, rows600});
  extraReader.inkSet = 0x74;
  extraReader.extraDots = extraDots;
  extraReader.platenWidth = 600;
  extraReader.platenHeight = 1200;
  const Bytes extraReaderJob = qvtest::BuildFixtureJob(extraReader);
  Seed("tvp_reader", "qvr5sp-extra-inks.prn", {2, 0}, extraReaderJob);
  Seed("tvp_reader", "qvr5-extra-inks.prn", {3, 0}, extraReaderJob);

  // The printer's answers as the emulator frames them.
  namespace eb = qvemu::bidi;
  constexpr uint32_t kStamp = 0x51565246;  // the stamp of the answers target
  // kStamp has the same value as kFuzzStamp in the chunk connector's header, which is not included
  // here, so the two constants have to be changed together.
  const Bytes one = eb::BuildAnswer(kStamp, {eb::ResultItem(1, 0)});
  const Bytes two = eb::BuildAnswer(kStamp, {eb::ResultItem(1, 0), {2, Bytes(24, 0x41)}});
  // The USB seeds carry the bare answer, while the network seeds wrap it with BuildPacket.
  Seed("bidi_answers", "usb-one.bin", {0, 255, 0}, one);
  Seed("bidi_answers", "usb-two-streaming.bin", {1, 7, 1}, two);
  Seed("bidi_answers", "network-two.bin", {4, 255, 1}, eb::BuildPacket(two));
  // Two packets back to back, each holding a complete answer of its own with the same stamp.
  Seed("bidi_answers", "network-split-chunked.bin", {6, 3, 1},
       Concat({eb::BuildPacket(one), eb::BuildPacket(eb::BuildAnswer(kStamp, {{2, Bytes(24, 0x42)}}))}));

  // Printer-log answers: blocks in order, one held back, fillers between them.
  const auto logBlock = [](uint32_t sequence, Bytes data, bool last) {
    return eb::LogBlockItem(0, sequence, data, last);
  };
  // Block 0 with 40 bytes, then block 1 marked as the last, so the data arrives in sequence.
  const Bytes logAnswer = eb::BuildAnswer(kStamp, {logBlock(0, Bytes(40, 0x31), false), logBlock(1, {2}, true)});
  Seed("log_transfer", "usb-in-order.bin", {0, 255, 0}, logAnswer);
  // Block 1, marked last, comes before block 0, so a reader has to keep it until the gap is
  // filled.
  Seed("log_transfer", "network-held-back.bin", {1, 9, 0},
       eb::BuildPacket(eb::BuildAnswer(kStamp, {logBlock(1, {7, 8}, true), logBlock(0, {6}, false)})));
  // An empty answer with a different stamp and 200 zero bytes precede the real answer, so a reader
  // has to pass over both to reach it.
  Seed("log_transfer", "network-fillers-small-limit.bin", {1, 255, 2},
       Concat({eb::BuildPacket(eb::BuildAnswer(kStamp + 1, {})), Bytes(200, 0), eb::BuildPacket(logAnswer)}));

  // Decoded answer items.
  Bytes status(64, 0);
  status[7] = 3;
  Seed("bidi_decoders", "status.bin", {0}, status);
  Bytes ids(48, 0);
  // The first four bytes stay zero and the letters follow the index, so the text starts with 'E'
  // at offset 4 and wraps back to 'A' at 26.
  for (size_t i = 4; i < ids.size(); ++i) ids[i] = uint8_t('A' + i % 26);
  Seed("bidi_decoders", "identifiers.bin", {1}, ids);
  Seed("bidi_decoders", "ink-versions.bin", {2}, {0, 0, 0, 0, 1, 2, 3, 4});
  Seed("bidi_decoders", "realtime.bin", {3}, {0, 0, 0, 0, 9, 9});
  // Builds one log item: a 16-byte header, then the text, behind a four-byte prefix that ends in
  // the big-endian size. "second" has 6 characters, so byte 11 is 6, the block is 22 bytes and the
  // prefix reads 00 06 00 16. The text length gets one byte, so texts must stay within 255
  // characters.
  auto block = [](uint32_t number, bool last, const std::string& text) {
    Bytes b(16, 0);
    b[4] = uint8_t(number >> 24);
    b[5] = uint8_t(number >> 16);
    b[6] = uint8_t(number >> 8);
    b[7] = uint8_t(number);
    b[11] = uint8_t(text.size());
    b[12] = last ? 1 : 0;
    b.insert(b.end(), text.begin(), text.end());
    Bytes item = {0, 6, uint8_t(b.size() >> 8), uint8_t(b.size())};
    item.insert(item.end(), b.begin(), b.end());
    return item;
  };
  // The last block is given first, so the text reads correctly only if the blocks are ordered by
  // number and not by arrival.
  Seed("bidi_decoders", "log-blocks.bin", {4, 0}, Concat({block(1, true, "second"), block(0, false, "first block ")}));

  // Status blocks of every document (zero blocks of the shortest length, and
  // one with some bytes set), ink answers, a time word, a parts-log item.
  for (int d = 0; d < qv::bidi::kStatusDocumentCount; ++d) {
    // Eight bytes longer than the minimum for this document. Every seventh byte holds its own
    // offset, reduced to a byte: offset 14 holds 14, offset 259 holds 3.
    Bytes block(qv::bidi::StatusMinimumLength(static_cast<qv::bidi::StatusDocument>(d)) + 8, 0);
    for (size_t i = 0; i < block.size(); i += 7) block[i] = uint8_t(i);
    Seed("bidi_live_status", "document-" + std::to_string(d), {uint8_t(d), 0}, block);
  }
  // Exactly the minimum length, so it sits on the edge of what a length check accepts.
  Seed("bidi_live_status", "cartridges", {14, 1}, Bytes(qv::bidi::kInkCartridgeMinimum, 0));
  Seed("bidi_live_status", "ink-versions", {15, 1}, {0, 0, 0, 0, 1, 2, 3});
  // The whole input is passed as option bytes and the body is empty.
  Seed("bidi_live_status", "time", {16, 0, 0x2A, 0x10, 0x55, 0x00}, {});
  {
    Bytes item(64, 0);
    const char* serial = "QV800-0001";
    // Copies the ten characters without the terminating zero to offsets 24 to 33; the zeros around
    // them come from the item itself.
    std::copy(serial, serial + 10, item.begin() + 24);
    Seed("bidi_live_status", "parts-log", {17, 0, 15, 0, 0, 0, 32}, item);
  }

  // Service, memory-block, firmware, settings and schedule answers.
  Seed("bidi_service_answers", "block-list.bin", {0},
       {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x11, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0});
  Seed("bidi_service_answers", "block.bin", {1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x11, 0, 0, 0, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 6, 2, 3, 4});
  const Bytes versions{0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  // Options 2, 3 and 4 share one body, so the same bytes are tried against three decoders'
  // choices.
  for (uint8_t which = 2; which <= 4; ++which)
    Seed("bidi_service_answers", "versions-" + std::to_string(which), {which}, versions);
  Bytes check(172, 0);
  // From offset 8 each byte equals its offset, so a field read from the wrong place shows up as a
  // wrong number.
  for (size_t i = 8; i < check.size(); ++i) check[i] = uint8_t(i);
  Seed("bidi_service_answers", "input-check.bin", {5}, check);
  // The first 124 bytes of the same block, under its own option value.
  Seed("bidi_service_answers", "input-check-qvr800.bin", {6}, Bytes(check.begin(), check.begin() + 124));
  Seed("bidi_service_answers", "local-time.bin", {7}, {0, 0, 0, 0, 0x2E, 0x15, 0x72, 0xE0, 1, 9, 0, 0});
  Seed("bidi_service_answers", "polyester.bin", {8}, {0, 0, 0, 0, 0x2D, 0, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0});
  Bytes host(36, 0);
  // Fills offsets 4 to 11 with 'e' to 'l'; the zeros after them end the name.
  for (size_t i = 4; i < 12; ++i) host[i] = uint8_t('a' + i);
  Seed("bidi_service_answers", "host-name.bin", {9}, host);
  Seed("bidi_service_answers", "ip-configuration.bin", {10}, {0, 0, 0, 0, 0, 0, 0, 1});
  Bytes humidify(64, 0);
  // Seven entries of eight bytes starting at offset 8, with the index at byte 1 and 8 at byte 2.
  // The last one covers 56 to 63 and so fills the block exactly.
  for (size_t k = 0; k < 7; ++k) humidify[8 + 8 * k + 1] = uint8_t(k), humidify[8 + 8 * k + 2] = 8;
  Seed("bidi_service_answers", "humidify.bin", {11}, humidify);
  Seed("bidi_service_answers", "extension.bin", {12}, {0, 0, 0, 0, 2});
  Seed("bidi_service_answers", "circulation.bin", {13}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 7, 5, 1, 0, 6, 0});

  // PNG files in the colour types the loader takes.
  Seed("png_bitmap", "rgb.png", {}, Png(3, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(18, 200)));
  Seed("png_bitmap", "rgba.png", {},
       Png(2, 2, PNG_COLOR_TYPE_RGBA, 8, {255, 255, 255, 0, 1, 2, 3, 128, 9, 9, 9, 255, 255, 255, 255, 255}));
  // Four two-bit pixels packed in one byte: 0x1B is 00 01 10 11, so each palette entry is used
  // once. Alpha is given for entries 0 and 1, and the other two stay opaque.
  Seed("png_bitmap", "palette-trns.png", {},
       Png(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1B}, {{1, 2, 3}, {255, 255, 255}, {7, 8, 9}, {0, 0, 0}}, {0, 128}));
  // Two 16-bit samples, high byte first: 0xFFFF and 0x1234.
  Seed("png_bitmap", "grey16.png", {}, Png(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xFF, 0xFF, 0x12, 0x34}));
  Seed("png_bitmap", "grey-alpha.png", {}, Png(1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 33, 255, 0}));
  // 5 x 3 pixels of three bytes make the 45 bytes passed. The empty palette and alpha are there to
  // reach the interlace argument.
  Seed("png_bitmap", "interlaced.png", {}, Png(5, 3, PNG_COLOR_TYPE_RGB, 8, Bytes(45, 17), {}, {}, true));

  // Control port answers: a packet behind stray bytes, a parts log streamed.
  {
    // The stray bytes include a single '@', 0x40, which is half of the 0x40 0x40 that opens a job
    // header in the printer emulator.
    const Bytes status(436, 0);
    Seed("bidi_control_packets", "packet.bin", {0, 7},
         Concat({{0x00, '@', 'x'}, qvemu::bidi::BuildPacket(status, 0x0107)}));
    // A 36-byte header followed by 2100 filler bytes. The header is zeroed before its two
    // characters are set, so the order of these lines matters.
    Bytes log(36 + 2100, 0x5A);
    std::fill(log.begin(), log.begin() + 36, 0);
    log[4] = '1';
    log[24] = 'S';
    Seed("bidi_control_packets", "parts-log.bin", {1, 255}, qvemu::bidi::BuildPacket(log, 0x010B));
  }

  // Code pages.
  const Bytes mixed = Text(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x98\x83 \x80\x81\x8D\xFF\xF0\x9F\x98\x80");
  // One text goes out under options 0 to 7. It mixes valid UTF-8 sequences of two, three and four
  // bytes with stray bytes such as 0x80 and 0xFF. Its literal is split before the 'e', which would
  // otherwise be read as a further digit of \x9F.
  for (uint8_t which = 0; which < 8; ++which) Seed("code_page", "mixed-" + std::to_string(which), {which, 9}, mixed);

  // State files as the stand-ins write them.
  {
    namespace qp = qv::platform;
    Seed("spooler_store", "store.json", {3}, SpoolerStore());
    qp::Registry reg;
    // Values of two types in the two registry views, plus a key without values, so the stored file
    // covers each of these cases.
    reg.SetDword(qp::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupMode", 1);
    reg.SetString(qp::RegistryView::k64, "SOFTWARE\\Velmora\\QVR800 Tools", "Language", "en");
    reg.CreateKey(qp::RegistryView::k64, "SOFTWARE\\Velmora\\Empty");
    Seed("registry_store", "hklm.json", {0}, ReadAll(reg.storeFile()));
    // The same store file as the previous seed, under another option value.
    Seed("registry_store", "hklm-seeded.json", {3}, ReadAll(reg.storeFile()));
    const fs::path system = qp::Machine::StateDirectory("system");
    // Each setter has to run before the ReadAll after it, which picks up the file the setter
    // leaves in the system directory.
    qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductServer, 6, 3, 9600});
    Seed("state_files", "os-version.json", {0}, ReadAll(system / "os-version.json"));
    qp::SetMachineCpu("GenuineIntel", std::string("Velmora Test CPU @ 3.0GHz"));
    Seed("state_files", "cpu.json", {1}, ReadAll(system / "cpu.json"));
    // 16 GiB, 5 GiB and 1 TiB. The casts come before the shifts because these values do not fit an
    // int.
    qp::SetMachineMemoryStatus({uint64_t(16) << 30, uint64_t(5) << 30, uint64_t(1) << 40});
    Seed("state_files", "memory.json", {2}, ReadAll(system / "memory.json"));
  }

  if (g_failures) std::fprintf(stderr, "%d seeds could not be written\n", g_failures);
  return g_failures ? 1 : 0;
}
