// Builds a printer log as the printer stores it: "EdGe", a 12-byte head
// (printer time big-endian, length, flags, code little-endian), the payload
// in whole words. Payload helpers write big-endian words at byte offsets.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace qvtest {

struct LogPayload {
  std::vector<uint8_t> bytes;
  explicit LogPayload(size_t size = 8) : bytes(size, 0) {}
  LogPayload& Word(size_t at, uint32_t v) {
    Grow(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
    return *this;
  }
  LogPayload& Le(size_t at, uint32_t v) {
    Grow(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    return *this;
  }
  LogPayload& Byte(size_t at, uint8_t v) {
    Grow(at + 1);
    bytes[at] = v;
    return *this;
  }
  LogPayload& Text(size_t at, const char* text) {
    for (size_t i = 0; text[i]; ++i) Byte(at + i, uint8_t(text[i]));
    return *this;
  }
  void Grow(size_t n) {
    if (bytes.size() < n) bytes.resize(n, 0);
  }
};

class LogBuilder {
 public:
  // An entry; `announced` overrides the length byte (the payload written is
  // then ceil(announced / 4) words, zero-filled past the bytes given).
  LogBuilder& Entry(uint32_t time, uint32_t code, uint8_t flags, const LogPayload& payload = LogPayload(0),
                    int announced = -1) {
    const size_t length = announced >= 0 ? size_t(announced) : payload.bytes.size();
    for (uint8_t b : {0x45, 0x64, 0x47, 0x65}) bytes_.push_back(b);
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(time >> (24 - 8 * i)));
    bytes_.push_back(0);
    bytes_.push_back(0);
    bytes_.push_back(uint8_t(length));
    bytes_.push_back(flags);
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(code >> (8 * i)));
    std::vector<uint8_t> body = payload.bytes;
    body.resize((length + 3) / 4 * 4, 0);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  // An event entry (type 4) with big-endian payload words.
  LogBuilder& Event(uint32_t time, uint32_t code, std::initializer_list<uint32_t> words = {}) {
    LogPayload p(0);
    size_t at = 0;
    for (uint32_t w : words) {
      p.Word(at, w);
      at += 4;
    }
    return Entry(time, code, 4, p);
  }
  // Words that are no entry (skipped by readers).
  LogBuilder& Junk(size_t words) {
    for (size_t i = 0; i < words; ++i)
      for (uint8_t b : {0x12, 0x34, 0x56, 0x78}) bytes_.push_back(b);
    return *this;
  }
  LogBuilder& Raw(std::initializer_list<uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void Save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A job-settings payload (0x1190) of 196 bytes with the given key pair.
inline LogPayload JobSettings(uint32_t key1, uint32_t key2) {
  LogPayload p(196);
  p.Word(0, key1).Word(4, key2);
  return p;
}

// The extra-ink models' entries (QVR5SP, QVR5).
inline constexpr uint32_t kWideJobSettings = 5776, kCountedPrintEnd = 913, kCountedPrintStop = 1169;

// A wide job-settings payload (5776) of 224 bytes with the given key pair:
// the fields from byte 158 on lie 24 bytes later than in 4496.
inline LogPayload WideJobSettings(uint32_t key1, uint32_t key2) {
  LogPayload p(224);
  p.Word(0, key1).Word(4, key2);
  return p;
}

// A counted print end (913) of 172 bytes: temperature at 8, humidity at 12,
// ten counters from 56 (12 apart), the sub-ink code at 168.
inline LogPayload CountedPrintEnd(int32_t temperature, int32_t humidity, uint32_t subInk,
                                  const std::array<uint32_t, 10>& counters = {}) {
  LogPayload p(172);
  p.Word(8, uint32_t(temperature)).Word(12, uint32_t(humidity)).Word(168, subInk);
  for (size_t i = 0; i < counters.size(); ++i) p.Word(56 + 12 * i, counters[i]);
  return p;
}

// A model's PickLog export.
using PickLogFn = int32_t (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*, int64_t, int64_t);

// Saves log as dir/log.bin and picks its three CSVs into dir with pick.
inline int32_t PickLogIn(PickLogFn pick, const std::filesystem::path& dir, const LogBuilder& log, int64_t from,
                         int64_t to, const char* history = "history.csv", const char* status = "status.csv",
                         const char* maintenance = "maintenance.csv") {
  log.Save(dir / "log.bin");
  const std::u16string l = (dir / "log.bin").u16string(), h = (dir / history).u16string(),
                       s = (dir / status).u16string(), m = (dir / maintenance).u16string();
  return pick(l.c_str(), h.c_str(), s.c_str(), m.c_str(), from, to);
}

}  // namespace qvtest
