// A private temporary folder with byte files, UTF-16 paths for the record-file
// operations, and the stream reader's verdict on an output.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvtest/small_disk.h"
#include "platform/code_page.h"
#include "streamreader/stream_reader.h"

namespace qvtest {

class RecordFolder {
 public:
  RecordFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "qvrecXXXXXX").string();
    dir_ = mkdtemp(t.data());
  }
  ~RecordFolder() { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::u16string Wide(const std::string& name) const { return qv::platform::Utf8ToUtf16(Path(name)); }
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Wide(name);
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

 private:
  std::string dir_;
};

// Empty when the bytes are a sound job (framing, blocks, index, trailer, padding).
inline std::vector<std::string> JobFaults(const std::vector<uint8_t>& bytes, qv::test::Stream* stream = nullptr,
                                          std::vector<qv::test::Layer>* layersOut = nullptr,
                                          uint32_t jobMultiple = 10240) {
  qv::test::Stream s;
  std::string error;
  if (!qv::test::ParseStream(bytes.data(), bytes.size(), &s, &error)) return {"framing: " + error};
  std::vector<qv::test::Layer> layers;
  if (!qv::test::ReadLayers(s, &layers, &error)) return {"blocks: " + error};
  auto faults = qv::test::ValidateJob(s, layers, jobMultiple);
  if (stream) *stream = s;
  if (layersOut) *layersOut = layers;
  return faults;
}

// JobFaults without the faults whose text holds `allowed`; all of them when
// it is empty.
inline std::vector<std::string> JobFaultsExcept(const std::vector<uint8_t>& bytes, const std::string& allowed,
                                                qv::test::Stream* stream = nullptr,
                                                std::vector<qv::test::Layer>* layersOut = nullptr,
                                                uint32_t jobMultiple = 10240) {
  auto faults = JobFaults(bytes, stream, layersOut, jobMultiple);
  std::erase_if(faults, [&](const std::string& f) { return !allowed.empty() && f.find(allowed) != std::string::npos; });
  return faults;
}

}  // namespace qvtest
