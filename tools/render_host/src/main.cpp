// qv_render_host: prints a PNG through a rendering plug-in to a spooler printer.
//
//   qv_render_host --plugin <QVR800Uni.so> --printer <name> --png <file>
//                  [--copies N] [--platen ID] [--band-height N] [--document NAME]
//                  [--devmode FILE] [--pages N] [--reset-pdev]
//
// Exit status 0 when every step and band succeeded and the spooler took the
// document's end; otherwise 1, and the spool job was aborted (nothing of it
// is delivered). The job id and the first failing step are printed.
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "render_host/render_host.h"

int main(int argc, char** argv) {
  qv::renderhost::RenderOptions o;
  std::string png;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qv_render_host: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--plugin")
      o.plugin = std::filesystem::absolute(next());
    else if (a == "--printer")
      o.printer = next();
    else if (a == "--png")
      png = next();
    else if (a == "--copies")
      o.copies = std::atoi(next().c_str());
    else if (a == "--platen")
      o.platenCommand = uint32_t(std::strtoul(next().c_str(), nullptr, 10));
    else if (a == "--band-height")
      o.bandHeight = std::atoi(next().c_str());
    else if (a == "--pages")
      o.pages = std::atoi(next().c_str());
    else if (a == "--document")
      o.documentName = qv::platform::Utf8ToUtf16(next());
    else if (a == "--reset-pdev")
      o.resetPdev = true;
    else if (a == "--devmode") {
      const std::string bytes = qv::platform::ReadInput(next(), qv::platform::InputKind::kSystemText).value_or("");
      o.devmode.assign(bytes.begin(), bytes.end());
    } else {
      std::fprintf(stderr, "qv_render_host: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (o.plugin.empty() || o.printer.empty() || png.empty()) {
    std::fprintf(stderr, "usage: qv_render_host --plugin FILE --printer NAME --png FILE [options]\n");
    return 2;
  }
  // The picture decodes while the plug-in takes its bands; one whose rows
  // break ends the job unprinted, named as a file that cannot be read.
  qv::renderhost::PngPage page;
  std::string error;
  if (!page.Open(png, &error)) {
    std::fprintf(stderr, "qv_render_host: %s: %s\n", png.c_str(), error.c_str());
    return 1;
  }
  const qv::renderhost::RenderResult r = qv::renderhost::RunRenderJob(o, page.Source());
  if (page.failed()) {
    std::fprintf(stderr, "qv_render_host: %s: %s\n", png.c_str(), page.error().c_str());
    return 1;
  }
  int failedBands = 0;
  for (auto hr : r.bandResults) failedBands += hr < 0;
  std::printf("job %u, %zu bands, %d failed\n", r.jobId, r.bandResults.size(), failedBands);
  if (!r.failedStep.empty())
    std::fprintf(stderr, "qv_render_host: %s failed (0x%08X)\n", r.failedStep.c_str(), unsigned(r.hr));
  if (r.aborted) std::fprintf(stderr, "qv_render_host: job %u aborted: nothing of it is printed\n", r.jobId);
  return !r.failedStep.empty() || failedBands || r.aborted ? 1 : 0;
}
