// The status CSV tables over outside bytes. The first input byte chooses the
// model (bit 0: QVR800 or QVRmax) and the road (bit 1: a USB status item, or
// the whole answer of the status port; bit 2 writes the model's answer head
// over the first eight bytes so the payload paths are reached too). Every
// table is written into a private folder: the writer answers 0 with one line
// per row, or -2 with the lines of the rows before the first one beyond the
// block; every line is a quoted label and ends in a line feed (outside
// quotes) within 511 bytes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "modelapi/services.h"
#include "qvr800/qvr800_services.h"
#include "qvrmax/qvrmax_services.h"

namespace {

namespace fs = std::filesystem;
namespace svc = qv::modelapi::service;

size_t Rows(const svc::StatusCsvField* table) {
  size_t n = 0;
  while (table[n].label) ++n;
  return n;
}

void CheckTable(const fs::path& path, const std::vector<uint8_t>& block, const svc::StatusCsvField* table) {
  const int32_t rc = svc::WriteStatusTableCsv(path.u16string(), false, block.data(), block.size(), table);
  if (rc != svc::kCsvOk && rc != svc::kCsvBeyondBlock) __builtin_trap();
  // The rows that lie inside the block, up to the first that does not.
  size_t inside = 0;
  for (; table[inside].label; ++inside) {
    const svc::StatusCsvField& f = table[inside];
    if (size_t(f.offset) + size_t(f.size) * size_t(f.count) > block.size()) break;
  }
  if ((rc == svc::kCsvOk) != (inside == Rows(table))) __builtin_trap();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Lines end in a line feed outside quotes (a printer text may hold one).
  size_t lines = 0, start = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == start && text[i] != '"') __builtin_trap();
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == '\n' && !quoted) {
      if (i - start + 1 > svc::kCsvLineMax) __builtin_trap();
      ++lines;
      start = i + 1;
    }
  }
  if (start != text.size() || quoted) __builtin_trap();
  if (lines != inside) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const svc::ServiceModel& model =
      (data[0] & 1) ? qv::modelapi::qvrmax::kServiceModel : qv::modelapi::qvr800::kServiceModel;
  std::vector<uint8_t> bytes(data + 1, data + size);
  std::vector<uint8_t> block;
  if (data[0] & 2) {
    if ((data[0] & 4) && bytes.size() >= 8)
      std::copy(model.port.statusAnswer.header.begin(), model.port.statusAnswer.header.end(), bytes.begin());
    if (svc::StatusBlockFromAnswer(model.port, bytes, &block) != 0) return 0;
    if (block.size() != model.statusBlock) __builtin_trap();
  } else {
    block = svc::StatusBlockFromItem(model, bytes);
    if (block.size() > model.statusBlock) __builtin_trap();
  }
  const fs::path dir = qvfuzz::MachineRoot() / "Temp" / "status-block";
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const svc::StatusCsvField* table : {model.statusTable, model.settingsTable, model.informationTable})
    CheckTable(dir / "table.csv", block, table);
  return 0;
}
