// The printer log reader and the status tables over outside bytes. The first
// input byte picks the model (the byte modulo 5: QVR800, QVRmax, QVR5SP,
// QVR5, QVR2); the rest is a saved log, parsed with the model's log model and
// written as the three CSV lists into a private folder, and also a status
// block of its own length, written through the model's three status tables.
// Every CSV file written starts with its header line and holds only complete
// CR LF lines; a log without an entry writes nothing. A status table writes
// 0, or -2 when a row lies beyond the block.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "modelapi/services.h"
#include "qvr2/qvr2_services.h"
#include "qvr5sp/qvr5_services.h"
#include "qvr800/qvr800_services.h"
#include "qvrmax/qvrmax_services.h"

namespace {

namespace fs = std::filesystem;
namespace svc = qv::modelapi::service;

void CheckCsv(const fs::path& path, const char* header) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind(header, 0) != 0) __builtin_trap();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const svc::ServiceModel* models[] = {&qv::modelapi::qvr800::kServiceModel, &qv::modelapi::qvrmax::kServiceModel,
                                       &qv::modelapi::dtg5::kQvr5SpServices, &qv::modelapi::dtg5::kQvr5Services,
                                       &qv::modelapi::qvr2::ServiceModel()};
  const svc::ServiceModel& model = *models[data[0] % std::size(models)];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const fs::path dir = qvfuzz::MachineRoot() / "Temp" / "printer-log";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (!qvfuzz::WriteFile(dir / "log.bin", bytes)) return 0;
  const std::u16string l = (dir / "log.bin").u16string(), h = (dir / "h.csv").u16string(),
                       s = (dir / "s.csv").u16string(), m = (dir / "m.csv").u16string();
  const int32_t rc = svc::PickLog(*model.log, l.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0);
  if (rc != 0) {
    if (fs::exists(dir / "h.csv", ec)) __builtin_trap();
  } else {
    CheckCsv(dir / "h.csv", "#clock,name,time,");
    CheckCsv(dir / "s.csv", "#clock,status,parameter\r\n");
    CheckCsv(dir / "m.csv", "#clock,status,parameter1,parameter2\r\n");
  }
  for (const svc::StatusCsvField* table : {model.statusTable, model.settingsTable, model.informationTable}) {
    const int32_t written =
        svc::WriteStatusTableCsv((dir / "t.csv").u16string(), false, bytes.data(), bytes.size(), table);
    if (written != svc::kCsvOk && written != svc::kCsvBeyondBlock) __builtin_trap();
  }
  return 0;
}
