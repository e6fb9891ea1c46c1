// The version record of a module, kept inside its ELF file in the section
// ".qv_version" (the stand-in for a version resource). The section is plain
// read-only data: no symbol of the dynamic table names it, and a copy of the
// file under another name carries the same record. ReadModuleVersionInfo
// (platform/file_version.h) reads it from the file on disk.
//
// Record text: the line "QVVERSION", then "Key=Value" lines with the keys
// FileVersion, ProductVersion (both "a.b.c.d"), FileDescription, ProductName,
// InternalName and OriginalFilename.
#pragma once

#define QV_VERSION_RECORD_SECTION ".qv_version"

// One per module, at namespace scope of one source file.
#define QV_MODULE_VERSION_RECORD(file_version, product_version, description, product_name, internal_name,              \
                                 original_filename)                                                                    \
  __attribute__((section(QV_VERSION_RECORD_SECTION), used, aligned(1))) static const char qv_module_version_record[] = \
      "QVVERSION\n"                                                                                                    \
      "FileVersion=" file_version                                                                                      \
      "\n"                                                                                                             \
      "ProductVersion=" product_version                                                                                \
      "\n"                                                                                                             \
      "FileDescription=" description                                                                                   \
      "\n"                                                                                                             \
      "ProductName=" product_name                                                                                      \
      "\n"                                                                                                             \
      "InternalName=" internal_name                                                                                    \
      "\n"                                                                                                             \
      "OriginalFilename=" original_filename "\n"
