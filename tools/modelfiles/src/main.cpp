// Writes a generated set of the model's table files into a spool driver
// directory: the current machine root's, or the one named by --dir.
//   qv_modelfiles_gen [--dir DIR] [--black-generation] [--lf]   (--help says more)
#include <cstdio>
#include <string>

#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/program_options.h"

// Turns the command line into options for WriteModelFiles and reports the outcome. The target
// folder is settled only after parsing, since the machine's own driver directory is the fallback
// for an absent --dir. A failed write ends with status 1, a full set with 0.
int main(int argc, char** argv) {
  qv::modelfiles::ModelFileOptions options;
  std::filesystem::path dir;
  bool blackGeneration = false, lf = false;
  qv::platform::ProgramOptions args(
      "qv_modelfiles_gen",
      "Writes a generated set of the QVR800 model table files (colour tables, halftone parameters, platen and "
      "colour lists...) into a spool driver directory: the one of the machine root QVR_MACHINE_ROOT, or DIR. "
      "The driver's settings page and the UI host read their platen list from them.");
  args.Path("--dir", "DIR", "the folder to write into (made when missing)", &dir)
      .Flag("--black-generation",
            "colour look-up tables that move half of the common grey into K (by default C, M, Y are 255 - R, G, B and "
            "K stays empty)",
            &blackGeneration)
      .Flag("--lf", "text files with LF line ends instead of CR LF", &lf)
      .Exit(1, "the files could not be written: the line before names the folder");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  if (dir.empty()) dir = qv::platform::Machine::SpoolDriverDirectory();
  // Each flag only moves an option off its default; without them the set has complement tables and
  // CR LF text.
  if (blackGeneration) options.lutStyle = qv::modelfiles::LutStyle::BlackGeneration;
  if (lf) options.crlf = false;
  // WriteModelFiles has already put the cause on stderr, so the line added here names just the
  // folder.
  if (qv::modelfiles::WriteModelFiles(dir, options) != 0) {
    std::fprintf(stderr, "cannot write the model files into %s\n", dir.c_str());
    return args.End(1);
  }
  // The count is the length of the fixed name list, which equals the files written because any
  // failure has returned before this point.
  std::printf("%zu model files written to %s\n", qv::modelfiles::ModelFileNames().size(), dir.c_str());
  return 0;
}
