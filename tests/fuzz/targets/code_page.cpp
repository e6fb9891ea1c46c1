// Code-page conversions between UTF-8, UTF-16 and the ANSI code page, whole
// and bounded. Options: byte 0 the conversion, byte 1 the bounded capacity.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace qp = qv::platform;
  qvfuzz::Input in(data, size);
  const uint8_t which = in.Byte();
  const size_t cap = in.Byte();
  const std::string bytes = in.RestText();
  const std::u16string units = in.RestUtf16();
  std::vector<char> narrow(cap + 1, '\x7f');
  std::vector<char16_t> wide(cap + 1, u'\x7f');
  bool truncated = false;
  size_t n = 0;
  switch (which % 8) {
    case 0:
      qp::Utf8ToUtf16(bytes);
      n = qp::Utf8ToUtf16(bytes, wide.data(), cap, &truncated);
      break;
    case 1:
      qp::Utf16ToUtf8(units);
      n = qp::Utf16ToUtf8(units, narrow.data(), cap, &truncated);
      break;
    case 2:
      qp::AnsiToUtf16(bytes);
      n = qp::AnsiToUtf16(bytes, wide.data(), cap, &truncated);
      break;
    case 3:
      qp::Utf16ToAnsi(units);
      n = qp::Utf16ToAnsi(units, narrow.data(), cap, &truncated);
      break;
    case 4: qp::AnsiToUtf8(bytes); break;
    case 5: qp::Utf8ToAnsi(bytes); break;
    case 6:
      n = qp::Utf8BoundedLength(bytes, cap);
      if (n > cap) __builtin_trap();
      n = 0;
      break;
    case 7:
      n = qp::FieldLength(bytes.data(), bytes.size());
      if (n > bytes.size()) __builtin_trap();
      n = 0;
      break;
  }
  // Bounded forms write at most cap-1 units and a zero, and nothing past cap.
  if (cap > 0 && n >= cap) __builtin_trap();
  if (narrow[cap] != '\x7f' || wide[cap] != u'\x7f') __builtin_trap();
  // ANSI round trip: every byte comes back.
  if (which % 8 == 2 && qp::Utf16ToAnsi(qp::AnsiToUtf16(bytes)) != bytes) __builtin_trap();
  return 0;
}
