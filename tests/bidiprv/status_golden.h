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

// The same status in both its forms: the block as the printer sends it and the document expected
// from it.
struct Golden {
  std::vector<uint8_t> block;
  std::string json;
};

// Reads both files of one golden name. A file that cannot be opened raises nothing and leaves its
// member empty. QV_STATUS_GOLDEN_DIR has to be defined by the build as a string.
inline Golden LoadGolden(const std::string& name) {
  const std::string base = std::string(QV_STATUS_GOLDEN_DIR) + "/" + name;
  // The JSON is opened as binary too, so line ends are not translated and the texts compare byte
  // for byte.
  std::ifstream bin(base + ".bin", std::ios::binary), text(base + ".json", std::ios::binary);
  Golden g;
  g.block.assign(std::istreambuf_iterator<char>(bin), {});
  g.json.assign(std::istreambuf_iterator<char>(text), {});
  return g;
}

struct GoldenDocument {
  qv::bidi::StatusDocument document;
  const char* file;
};

// The array's size is the library's document count: a row too many does not compile, but a row too
// few leaves a last entry with a null file. Add a row whenever a document is added.
inline constexpr std::array<GoldenDocument, qv::bidi::kStatusDocumentCount> kGoldenDocuments{{
    {qv::bidi::StatusDocument::kStandardRealtime, "standard_realtime"},
    {qv::bidi::StatusDocument::kStandardExtended, "standard_extended"},
    {qv::bidi::StatusDocument::kStandardLive, "standard_live"},
    {qv::bidi::StatusDocument::kQvr800Realtime, "qvr800_realtime"},
    {qv::bidi::StatusDocument::kQvr800Extended, "qvr800_extended"},
    {qv::bidi::StatusDocument::kQvr800Live, "qvr800_live"},
    {qv::bidi::StatusDocument::kQvr5Realtime, "qvr5_realtime"},
    {qv::bidi::StatusDocument::kQvr5Live, "qvr5_live"},
    {qv::bidi::StatusDocument::kQvr5SpRealtime, "qvr5sp_realtime"},
    {qv::bidi::StatusDocument::kQvr5SpLive, "qvr5sp_live"},
    {qv::bidi::StatusDocument::kQvr5SpEnhanceRealtime, "qvr5sp_enhance_realtime"},
    {qv::bidi::StatusDocument::kQvr5SpEnhanceBase, "qvr5sp_enhance_base"},
    {qv::bidi::StatusDocument::kQvr5SpEnhanceLive, "qvr5sp_enhance_live"},
}};

// Searches the table in order; a document without a row gives an empty name rather than null.
inline const char* GoldenFile(qv::bidi::StatusDocument document) {
  for (const auto& g : kGoldenDocuments)
    if (g.document == document) return g.file;
  return "";
}

}  // namespace qvtest
