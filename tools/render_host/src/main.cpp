// qv_render_host: prints a PNG through a rendering plug-in to a spooler printer.
//
//   qv_render_host --plugin <QVR800Uni.so> --printer <name> --png <file>
//                  [--copies N] [--platen ID] [--band-height N] [--document NAME]
//                  [--devmode FILE] [--pages N] [--reset-pdev]
//
// Exit status 0 when every step and band succeeded and the spooler took the
// document's end; 1 when not, and the spool job was aborted (nothing of it
// is delivered): the job id, the first failing step and the first failing
// band's result are printed; 2 for bad arguments, a --devmode file that
// cannot be read among them (never replaced by the printer's own devmode).
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/program_options.h"
#include "render_host/render_host.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

int main(int argc, char** argv) {
  qv::renderhost::RenderOptions o;
  fs::path plugin, png, devmode;
  std::string document;
  qp::ProgramOptions args("qv_render_host",
                          "Prints a PNG picture through a rendering plug-in (QVR800Uni.so) to a printer of the "
                          "stand-in spooler of the machine root QVR_MACHINE_ROOT, as the printer driver's host "
                          "does: the plug-in's device, one spool job, the picture's bands, the page's end.");
  args.Path("--plugin", "FILE", "the rendering plug-in (required)", &plugin)
      .Text("--printer", "NAME", "the spooler printer (required)", &o.printer)
      .Path("--png", "FILE", "the picture to print (required)", &png)
      .Number("--copies", "N", "the driver's copy count, 1 by default", &o.copies, 0, 999)
      .Number("--platen", "ID", "the platen command, 203 by default (0: none)", &o.platenCommand)
      .Number("--band-height", "N", "lines a band, 64 by default", &o.bandHeight, 1, 65535)
      .Text("--document", "NAME", "the spool job's document name", &document)
      .Path("--devmode", "FILE",
            "the stored private devmode to print with (a file written by qv_ui_host --out); without it the "
            "printer's own",
            &devmode)
      .Number("--pages", "N", "pages to print, each the whole picture, 1 by default", &o.pages, 1, 1000)
      .Flag("--reset-pdev", "move the job onto a new device after the first band (ResetPDEV)", &o.resetPdev)
      .Exit(1,
            "the job failed and was aborted, nothing of it printed: the lines before name the failing step or "
            "band and its result (qvcode CODE tells what a code means)");
  args.Note("Exit status 2 also stands for a --devmode file that cannot be read, or holds nothing.");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  if (plugin.empty() || o.printer.empty() || png.empty())
    return args.UsageError("--plugin, --printer and --png are needed");
  o.plugin = fs::absolute(plugin);
  if (!document.empty()) o.documentName = qp::Utf8ToUtf16(document);
  if (!devmode.empty()) {
    // The devmode the user named, or none: never the printer's in its place.
    qp::InputFile in;
    std::optional<std::string> bytes;
    if (in.Open(devmode, qp::InputKind::kSystemText)) bytes = in.ReadRest();
    if (!bytes) return args.UsageError("--devmode: " + in.ErrorMessage());
    if (bytes->empty()) return args.UsageError("--devmode: " + devmode.string() + " is empty");
    o.devmode.assign(bytes->begin(), bytes->end());
  }
  // The picture decodes while the plug-in takes its bands; one whose rows
  // break ends the job unprinted, named as a file that cannot be read.
  qv::renderhost::PngPage page;
  std::string error;
  if (!page.Open(png, &error)) {
    std::fprintf(stderr, "qv_render_host: %s: %s\n", png.c_str(), error.c_str());
    return args.End(1);
  }
  // As the driver host's surface: a picture larger than the platen's page is
  // cut to it, as the one-call road places it.
  o.clipToPage = true;
  const qv::renderhost::RenderResult r = qv::renderhost::RunRenderJob(o, page.Source());
  if (page.failed()) {
    std::fprintf(stderr, "qv_render_host: %s: %s\n", png.c_str(), page.error().c_str());
    return args.End(1);
  }
  if (r.pageWidth && (r.pageWidth < page.Source().width || r.pageHeight < page.Source().height))
    std::fprintf(stderr, "qv_render_host: %s is %d x %d, larger than the platen's page: printed cut to %d x %d\n",
                 png.c_str(), page.Source().width, page.Source().height, r.pageWidth, r.pageHeight);
  int failedBands = 0;
  for (auto hr : r.bandResults) failedBands += hr < 0;
  std::printf("job %u, %zu bands, %d failed\n", r.jobId, r.bandResults.size(), failedBands);
  for (size_t i = 0; i < r.bandResults.size(); ++i)
    if (r.bandResults[i] < 0) {
      std::fprintf(stderr, "qv_render_host: band %zu failed first (0x%08X)\n", i, unsigned(r.bandResults[i]));
      break;
    }
  if (!r.failedStep.empty())
    std::fprintf(stderr, "qv_render_host: %s failed (0x%08X)\n", r.failedStep.c_str(), unsigned(r.hr));
  if (r.aborted) std::fprintf(stderr, "qv_render_host: job %u aborted: nothing of it is printed\n", r.jobId);
  return args.End(!r.failedStep.empty() || failedBands || r.aborted ? 1 : 0);
}
