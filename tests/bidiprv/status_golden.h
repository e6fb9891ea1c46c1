// The golden status blocks and documents (golden/<name>.bin and .json, made
// by golden/make_status_golden.py from the block layouts).
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bidi/live_status.h"

namespace qvtest {

struct Golden {
  std::vector<uint8_t> block;
  std::string json;
};

inline Golden LoadGolden(const std::string& name) {
  const std::string base = std::string(QV_STATUS_GOLDEN_DIR) + "/" + name;
  std::ifstream bin(base + ".bin", std::ios::binary), text(base + ".json", std::ios::binary);
  Golden g;
  g.block.assign(std::istreambuf_iterator<char>(bin), {});
  g.json.assign(std::istreambuf_iterator<char>(text), {});
  return g;
}

struct GoldenDocument {
  QvBidi::StatusDocument document;
  const char* file;
};

inline constexpr std::array<GoldenDocument, QvBidi::kStatusDocumentCount> kGoldenDocuments{{
    {QvBidi::StatusDocument::kStandardRealtime, "standard_realtime"},
    {QvBidi::StatusDocument::kStandardExtended, "standard_extended"},
    {QvBidi::StatusDocument::kStandardLive, "standard_live"},
    {QvBidi::StatusDocument::kQvr800Realtime, "qvr800_realtime"},
    {QvBidi::StatusDocument::kQvr800Extended, "qvr800_extended"},
    {QvBidi::StatusDocument::kQvr800Live, "qvr800_live"},
    {QvBidi::StatusDocument::kQvr5Realtime, "qvr5_realtime"},
    {QvBidi::StatusDocument::kQvr5Live, "qvr5_live"},
    {QvBidi::StatusDocument::kQvr5SpRealtime, "qvr5sp_realtime"},
    {QvBidi::StatusDocument::kQvr5SpLive, "qvr5sp_live"},
    {QvBidi::StatusDocument::kQvr5SpEnhanceRealtime, "qvr5sp_enhance_realtime"},
    {QvBidi::StatusDocument::kQvr5SpEnhanceBase, "qvr5sp_enhance_base"},
    {QvBidi::StatusDocument::kQvr5SpEnhanceLive, "qvr5sp_enhance_live"},
}};

inline const char* GoldenFile(QvBidi::StatusDocument document) {
  for (const auto& g : kGoldenDocuments)
    if (g.document == document) return g.file;
  return "";
}

}  // namespace qvtest
