// The main job's page: its size, its job settings and its colour artwork, a
// band of lines at a time. Shared by the program and the tests that pin the
// print data it gives.
#pragma once

#include <cstdint>

namespace qv::sample {

inline constexpr int kPageWidth = 8400;  // "14x16.5" at 600 dpi
inline constexpr int kPageHeight = 9924;
inline constexpr const char* kJobJson =
    "{\"byInk\":2,\"byPlatenSize\":7,\"szJobName\":\"sample page\",\"byChoke\":2,\"bFileOutput\":true}";

// Lines top .. top + n - 1 of a page w x pageH as packed RGB (3w bytes a line)
// into rgb: a sunset gradient disc, a rainbow ring, dark text-like bars and a
// pale square, all on the garment (white = no ink).
void DrawBand(uint8_t* rgb, int w, int top, int n, int pageH);

}  // namespace qv::sample
