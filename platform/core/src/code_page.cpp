// UTF-8, UTF-16 and Windows-1252 conversions. Every conversion goes through code
// points; the bounded forms stop before the first character that would not fit.
#include "platform/code_page.h"

#include <cstdint>

namespace qv::platform {

namespace {

// Also what CodePointToAnsi receives for malformed input; as it is neither ASCII nor in the table,
// it becomes kAnsiDefaultCharacter there.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the unassigned ones keep their C1 value.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 gives U+20AC and 0x81 gives U+0081. Every result is below 0x10000, which is why
// callers may cast it to char16_t without loss.
char32_t AnsiToCodePoint(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kHigh1252[b - 0x80] : b; }

// Reverses AnsiToCodePoint. Ranges that map to themselves return at once; the rest are searched in
// the table, so U+20AC is found at index 0 and gives 0x80. U+0080 itself is not in the table and
// gets the default character.
char CodePointToAnsi(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == cp) return static_cast<char>(0x80 + i);
  return kAnsiDefaultCharacter;
}

// Decodes one character of UTF-8 at s[i], advancing i; malformed input gives
// U+FFFD for its first byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
  // The caller must make sure that i < s.size(); every path below advances i by at least one,
  // which is what ends the callers' loops.
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len;
  char32_t cp, min;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of code points below
  // 0x80.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of input is consumed one byte at a time: a final E2 82 gives two
  // U+FFFD.
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: E2
      // 41 42 gives U+FFFD, 'A', 'B'.
      ++i;
      return kReplacement;
    }
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = cp << 6 | (c & 0x3F);
  }
  // The bit pattern alone is not enough: E0 80 80 is an overlong zero, ED A0 80 is the surrogate
  // 0xD800 and F4 90 80 80 is 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

// Needs i < s.size(). An unpaired surrogate gives U+FFFD and uses up one unit, so whatever follows
// a lone high surrogate is decoded on its own.
char32_t NextUtf16(std::u16string_view s, size_t& i) {
  const char16_t u = s[i++];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      const char16_t lo = s[i++];
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
    }
    return kReplacement;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return kReplacement;
  return u;
}

// Returns the bytes written; out needs room for four. There is no range check, since the decoders
// above yield nothing beyond 0x10FFFF.
size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Returns one or two units, so out needs room for two. 0x1F600 leaves 0xF600 after the
// subtraction, which splits into D83D and DE00.
size_t EncodeUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// A sink that writes whole characters into a bounded buffer.
template <typename Unit>
struct Bounded {
  // The caller's buffer; with cap 0 it is never written.
  Unit* dst;
  // Counts the terminator too, so at most cap - 1 units of text are stored.
  size_t cap;
  size_t used = 0;
  bool full = false;
  bool Put(const Unit* units, size_t n) {
    // The zero test must come before cap - 1, which would wrap to a huge size. With cap 4 and used
    // 2, a surrogate pair is refused whole because 4 > 3. Once full is set, later characters are
    // refused even if they are short enough to fit.
    if (full || cap == 0 || used + n > cap - 1) {
      full = true;
      return false;
    }
    for (size_t k = 0; k < n; ++k) dst[used++] = units[k];
    return true;
  }
  // Put keeps used at or below cap - 1, so the terminator always has a place when cap is not zero.
  // The returned length leaves it out.
  size_t Finish(bool* truncated) {
    if (cap) dst[used] = Unit(0);
    if (truncated) *truncated = full;
    return used;
  }
};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: no UTF-8 sequence gives more units than it has bytes.
  out.reserve(utf8.size());
  char16_t units[2];
  // EncodeUtf16 fills units while append's arguments are evaluated, so the data is ready before
  // append reads it.
  for (size_t i = 0; i < utf8.size();) out.append(units, EncodeUtf16(NextUtf8(utf8, i), units));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Only a starting size, as one unit can become three bytes.
  out.reserve(utf16.size());
  char units[4];
  for (size_t i = 0; i < utf16.size();) out.append(units, EncodeUtf8(NextUtf16(utf16, i), units));
  return out;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (unsigned char b : ansi) out += static_cast<char16_t>(AnsiToCodePoint(b));
  return out;
}

std::string Utf16ToAnsi(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  // A surrogate pair is one code point and so becomes one default character, not two.
  for (size_t i = 0; i < utf16.size();) out += CodePointToAnsi(NextUtf16(utf16, i));
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  char units[4];
  for (unsigned char b : ansi) out.append(units, EncodeUtf8(AnsiToCodePoint(b), units));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) out += CodePointToAnsi(NextUtf8(utf8, i));
  return out;
}

size_t Utf8ToUtf16(std::string_view utf8, char16_t* dst, size_t cap, bool* truncated) {
  Bounded<char16_t> sink{dst, cap};
  char16_t units[2];
  // Ends at the first refused character, which leaves the output a whole-character prefix of the
  // full conversion.
  for (size_t i = 0; i < utf8.size();)
    if (!sink.Put(units, EncodeUtf16(NextUtf8(utf8, i), units))) break;
  return sink.Finish(truncated);
}

size_t Utf16ToUtf8(std::u16string_view utf16, char* dst, size_t cap, bool* truncated) {
  Bounded<char> sink{dst, cap};
  char units[4];
  for (size_t i = 0; i < utf16.size();)
    if (!sink.Put(units, EncodeUtf8(NextUtf16(utf16, i), units))) break;
  return sink.Finish(truncated);
}

size_t AnsiToUtf16(std::string_view ansi, char16_t* dst, size_t cap, bool* truncated) {
  Bounded<char16_t> sink{dst, cap};
  for (unsigned char b : ansi) {
    const char16_t u = static_cast<char16_t>(AnsiToCodePoint(b));
    if (!sink.Put(&u, 1)) break;
  }
  return sink.Finish(truncated);
}

size_t Utf16ToAnsi(std::u16string_view utf16, char* dst, size_t cap, bool* truncated) {
  Bounded<char> sink{dst, cap};
  for (size_t i = 0; i < utf16.size();) {
    const char c = CodePointToAnsi(NextUtf16(utf16, i));
    if (!sink.Put(&c, 1)) break;
  }
  return sink.Finish(truncated);
}

// Length of the longest prefix of whole characters within maxBytes. A two-byte character followed
// by a three-byte one, with maxBytes 4, gives 2. Malformed bytes count as one-byte characters, as
// NextUtf8 steps over them singly.
size_t Utf8BoundedLength(std::string_view utf8, size_t maxBytes) {
  size_t end = 0;
  for (size_t i = 0; i < utf8.size();) {
    NextUtf8(utf8, i);
    if (i > maxBytes) break;
    end = i;
  }
  return end;
}

// The field need not be terminated: a full one returns size, and the bound is tested before each
// read.
size_t FieldLength(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n]) ++n;
  return n;
}

size_t FieldLength(const char16_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n]) ++n;
  return n;
}

}  // namespace qv::platform
