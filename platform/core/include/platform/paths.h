// Paths that arrive as Windows texts (ANSI record fields, UTF-16 arguments):
// "\" separators become "/", the text becomes the file system's UTF-8.
//
// The ANSI form of a path. Texts a printer or a dialog shows are Windows-1252
// (code_page.h); a path must name the same file after its trip through an ANSI
// field or an "A" function, whatever script its folders are in. So a path is
// written in Windows-1252 when that holds it exactly (every record of a Latin
// path keeps its bytes), and otherwise as its own UTF-8 bytes; a reader takes
// an ANSI path that is well-formed UTF-8 with a byte above 0x7F as UTF-8 and
// any other as Windows-1252. The writer checks the read-back, so every path
// that is well-formed UTF-8 round-trips; only one that is not, or one too long
// for its field, cannot be carried.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::platform {

std::filesystem::path PathFromAnsi(std::string_view ansi);
std::filesystem::path PathFromWide(std::u16string_view text);

// An ANSI path as UTF-8 / UTF-16 (the reader's rule above; no separator change).
std::string AnsiPathToUtf8(std::string_view ansi);
std::u16string AnsiPathToUtf16(std::string_view ansi);
// The ANSI form of a native (UTF-8) or UTF-16 path; false when it cannot be
// carried (not well-formed, or a native path that holds a backslash: a reader
// takes it for a folder separator, so the path would come back as another).
// A UTF-16 path is a Windows text: its backslashes are separators.
bool Utf8ToAnsiPath(std::string_view native, std::string* ansi);
bool Utf16ToAnsiPath(std::u16string_view path, std::string* ansi);

// Path fields of fixed records hold ANSI paths. PathToAnsiField writes a native
// (UTF-8) path into a field of `size` bytes, zero-padded; a path that cannot be
// carried, or whose ANSI form does not fit with its zero, leaves the field all
// zero and gives false. PathFromAnsiField reads a field (zero-terminated, or
// the whole field) back as a file-system path.
bool PathToAnsiField(std::string_view native, char* field, size_t size);
std::filesystem::path PathFromAnsiField(const char* field, size_t size);

// Why a native path cannot be carried in a field of `size` units, naming the
// path: "the path "<path>" does not fit a 260-byte ANSI field" (the words
// after the size are `field`'s), "... is not well-formed UTF-8" or "... holds
// a backslash, which an ANSI field carries as a folder separator". Bytes that
// are not UTF-8 show as \xNN.
std::string PathNotCarriedText(std::string_view native, size_t size, std::string_view field = "byte ANSI field");
// Writes "<who>: <PathNotCarriedText>" as one line on stderr.
void ReportPathNotCarried(std::string_view who, std::string_view native, size_t size,
                          std::string_view field = "byte ANSI field") noexcept;
// PathToAnsiField that names a path it cannot carry on stderr, as "<who>: ...".
bool PathToAnsiFieldOrReport(std::string_view native, char* field, size_t size, std::string_view who);
// The same for a path that arrives as a Windows text in UTF-8 (a JSON member
// holding "C:\\out\\job.tvx3"): its backslashes are separators and stay.
bool WindowsPathToAnsiField(std::string_view text, char* field, size_t size);
bool WindowsPathToAnsiFieldOrReport(std::string_view text, char* field, size_t size, std::string_view who);

}  // namespace qv::platform
