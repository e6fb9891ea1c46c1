// The owned texts of a decoded log entry. A text of up to N bytes lives inside
// the object; only a longer one takes a heap block. A log of small entries thus
// decodes into one array of entries with no allocation per entry, and the
// texts still behave as values (copied, moved, compared, read as string_view).
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::node_bidi {

template <size_t N>
class LogText {
  static_assert(N >= sizeof(char*) && N % 4 == 0, "the in-place bytes also hold the heap pointer");

 public:
  LogText() noexcept = default;
  LogText(const char* text) : LogText(std::string_view(text)) {}  // NOLINT: texts convert implicitly
  LogText(std::string_view text) { Assign(text); }                // NOLINT
  LogText(const LogText& other) : LogText(other.view()) {}
  LogText(LogText&& other) noexcept : size_(other.size_) {
    std::memcpy(bytes_, other.bytes_, N);
    other.size_ = 0;
  }
  LogText& operator=(const LogText& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  LogText& operator=(LogText&& other) noexcept {
    if (this != &other) {
      Free();
      size_ = other.size_;
      std::memcpy(bytes_, other.bytes_, N);
      other.size_ = 0;
    }
    return *this;
  }
  ~LogText() { Free(); }

  // Makes the text `size` bytes long, its bytes unspecified, and returns where
  // to write them.
  char* Reset(size_t size) {
    if (size > UINT32_MAX) throw std::length_error("log text too long");
    Free();
    size_ = 0;
    if (size > N) SetHeap(new char[size]);
    size_ = static_cast<uint32_t>(size);
    return size > N ? Heap() : bytes_;
  }

  const char* data() const noexcept { return size_ > N ? Heap() : bytes_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  friend bool operator==(const LogText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::string operator+(const LogText& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a.view()).append(b);
    return out;
  }
  friend std::ostream& operator<<(std::ostream& out, const LogText& text) { return out << text.view(); }

 private:
  void Assign(std::string_view text) {
    char* out = Reset(text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
  }
  void Free() noexcept {
    if (size_ > N) delete[] Heap();
  }
  // A long text's heap block: its address is kept in the first bytes, so the
  // object needs no pointer alignment and packs tightly into an entry.
  char* Heap() const noexcept {
    char* heap = nullptr;
    std::memcpy(&heap, bytes_, sizeof heap);
    return heap;
  }
  void SetHeap(char* heap) noexcept { std::memcpy(bytes_, &heap, sizeof heap); }

  uint32_t size_ = 0;
  char bytes_[N] = {};
};

}  // namespace qv::node_bidi
