// The printer log reader: the input is a saved log; it is parsed with each
// model's log model (QVR800, QVRmax) and written as the three CSV lists into
// a private folder.
// Every file written starts with its header line and holds only complete
// CR LF lines; a log without an entry writes nothing.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "modelapi/services.h"
#include "qvr800_services.h"
#include "qvrmax_services.h"

namespace {

namespace fs = std::filesystem;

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
  const fs::path dir = qvfuzz::MachineRoot() / "Temp" / "printer-log";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (!qvfuzz::WriteFile(dir / "log.bin", std::span<const uint8_t>(data, size))) return 0;
  const std::u16string l = (dir / "log.bin").u16string(), h = (dir / "h.csv").u16string(),
                       s = (dir / "s.csv").u16string(), m = (dir / "m.csv").u16string();
  for (const qv::modelapi::log::LogModel* model : {&qv::modelapi::qvr800::kLogModel, &qv::modelapi::qvrmax::kLogModel}) {
    fs::remove(dir / "h.csv", ec);
    const int32_t rc =
        qv::modelapi::service::PickLog(*model, l.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0);
    if (rc != 0) {
      if (fs::exists(dir / "h.csv", ec)) __builtin_trap();
      continue;
    }
    CheckCsv(dir / "h.csv", "#clock,name,time,");
    CheckCsv(dir / "s.csv", "#clock,status,parameter\r\n");
    CheckCsv(dir / "m.csv", "#clock,status,parameter1,parameter2\r\n");
  }
  return 0;
}
