// The options record of a model interface and its JSON form, read and written
// through the description's field table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modelapi/model_description.h"

namespace qv::modelapi {

enum class JsonRead {
  kObject,          // an object: its known members were applied
  kMalformed,       // not well-formed JSON: the defaults
  kNotObject,       // well-formed but not an object: the defaults
  kPathNotCarried,  // an object whose members were applied, but a path member that its
                    // field cannot carry (named on stderr) left that field empty
};

// The defaults of every field into record (optionsSize bytes; other bytes 0).
void DefaultOptions(const ModelDescription& d, uint8_t* record);

// Starts from the defaults (with the print-method defaults when the object
// has a non-zero print-method member) and applies every member whose key is
// one of the fields: texts need a string (converted to ANSI, cut to fit its
// field with its terminator), the others a number or a boolean (a fraction
// cut toward zero, the value kept in the field's width). Members of the wrong
// kind are skipped.
JsonRead ParseOptionsJson(const ModelDescription& d, std::string_view utf8, uint8_t* record);
JsonRead ParseOptionsJson(const ModelDescription& d, std::u16string_view text, uint8_t* record);

// All fields, compact, keys in ascending byte order (UTF-8).
std::string OptionsToJson(const ModelDescription& d, const uint8_t* record);

// -1 for text that is not well-formed JSON; else the members whose key is no
// field (an array: each element; a number, string or boolean: 1; null: 0).
int32_t CountUnknownOptionKeys(const ModelDescription& d, std::string_view utf8);

}  // namespace qv::modelapi
