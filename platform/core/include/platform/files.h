// Files in the host's call shapes, on Windows texts (UTF-16, "\" or "/"):
// well-known directories, the current directory, file search, attributes,
// copies and wide text reading. Failures set the thread's last error
// (platform/last_error.h): 2 no such file, 3 no such folder, 5 refused,
// 80 the target exists, 112 a full disk or a file-size limit, 122 a buffer
// too small, 87 a bad argument; other causes as ErrorFromErrno maps them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_constants.h"

namespace qv::platform {

inline constexpr uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// The directories as Windows texts; each writes at most capacity - 1 units and
// a zero and returns the length, or (too small) the capacity needed with the
// zero and writes nothing; 0 on failure.
uint32_t GetWindowsDirectoryW(char16_t* buffer, uint32_t capacity);
uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t capacity);
uint32_t GetCurrentDirectoryW(uint32_t capacity, char16_t* buffer);
// Makes the folder the process's current directory (2 or 3 when it is missing).
bool SetCurrentDirectoryW(std::u16string_view path);
// The shell's personal folder, the user's Documents (<root>/Users/User/Documents),
// in the shape of GetWindowsDirectoryW; 0 with last error 3 while the folder
// does not exist ("not found").
uint32_t GetDocumentsFolderW(char16_t* buffer, uint32_t capacity);

// Drive kinds. A path is on a removable drive when it is one of the removable
// roots or lies below one; the roots are a state file of the machine,
// <root>/.state/system/drives.json {"removable": ["<path>", ...]} (a damaged
// or missing file: no removable drive). Everything else is fixed.
inline constexpr uint32_t kDriveRemovable = 2;
inline constexpr uint32_t kDriveFixed = 3;
uint32_t GetDriveTypeOfPathW(std::u16string_view path);
void SetRemovableDriveRoots(const std::vector<std::u16string>& roots);

// File search: the pattern's folder part is taken as it stands, its last part
// may hold '*' and '?' and matches names without regard to ASCII case.
// Directories (and ".", "..") are skipped: only files are found.
struct FindData {
  uint32_t attributes = 0;
  std::u16string fileName;  // the name alone
  uint64_t size = 0;
};
struct FindState;
using FindHandle = FindState*;  // null: nothing found (last error 2 or 3)
FindHandle FindFirstFileW(std::u16string_view pattern, FindData* out);
bool FindNextFileW(FindHandle handle, FindData* out);  // false (kErrorNoMoreFiles) at the end
bool FindClose(FindHandle handle);

uint32_t GetFileAttributesW(std::u16string_view path);  // kInvalidFileAttributes when missing
// Normal (or no read-only bit) makes the file writable by its owner; the
// read-only bit takes write permission away.
bool SetFileAttributesW(std::u16string_view path, uint32_t attributes);
// Copies the bytes (a read-only target is refused with 5; with failIfExists an
// existing target with 80). The copy is written beside the target and renamed
// over it, so a failed copy leaves the old file.
bool CopyFileW(std::u16string_view source, std::u16string_view target, bool failIfExists);
bool DeleteFileW(std::u16string_view path);

// Reads a text file as a text-mode Unicode stream: a UTF-16LE or UTF-8 byte
// order mark is honoured, a file without one is ANSI (Windows-1252); CR before
// LF is dropped. At most maxUnits units are read. False when it cannot be opened.
bool ReadWideTextFile(std::u16string_view path, size_t maxUnits, std::u16string* out);

}  // namespace qv::platform
