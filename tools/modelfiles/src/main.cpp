// Writes a generated set of the model's table files into a spool driver
// directory: the current machine root's, or the one named by --dir.
#include <cstdio>
#include <cstring>
#include <string>

#include "modelfiles/model_files.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  qv::modelfiles::ModelFileOptions options;
  std::filesystem::path dir = qv::platform::Machine::SpoolDriverDirectory();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--black-generation") {
      options.lutStyle = qv::modelfiles::LutStyle::BlackGeneration;
    } else if (arg == "--lf") {
      options.crlf = false;
    } else {
      std::fprintf(stderr, "usage: %s [--dir DIR] [--black-generation] [--lf]\n", argv[0]);
      return 2;
    }
  }
  if (qv::modelfiles::WriteModelFiles(dir, options) != 0) {
    std::fprintf(stderr, "cannot write the model files into %s\n", dir.c_str());
    return 1;
  }
  std::printf("%zu model files written to %s\n", qv::modelfiles::ModelFileNames().size(), dir.c_str());
  return 0;
}
