// A colour list far longer than a screen shows, for the advanced dialog's
// large-list test and benchmark: `colours` rows "r,g,b,C<i>" after the count
// line, or (countOnly) the count line alone, each counted colour then a black
// row; and the settings they open it with (white and colour ink, the
// transparent colour on, row 2 chosen).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "advanced/internal/advanced_dlg.h"

namespace qvtest {

inline std::filesystem::path WriteLargeColourList(long colours, bool countOnly) {
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-large-list-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(colours) + (countOnly ? "-count" : "") + ".tvt");
  std::ofstream out(path);
  out << colours << "\n";
  if (!countOnly)
    for (long i = 0; i < colours; ++i)
      out << i % 256 << "," << (i * 7) % 256 << "," << (i * 13) % 256 << ",C" << i << "\n";
  return path;
}

inline AdvancedSettings LargeListSettings() {
  AdvancedSettings s{};
  s.bWhiteInk = 1;
  s.bColorInk = 1;
  s.bTransColor = 1;
  s.iTransColorIndex = 2;
  s.iTolerancePlusOne = 31;
  return s;
}

}  // namespace qvtest
