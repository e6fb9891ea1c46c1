// JavaScript value conversions of the Node-API modules. Argument readers turn
// JavaScript values into native ones and throw ConversionError; result makers
// build JavaScript values and throw ConversionError only when a Node-API call
// fails. Everything here runs on the JavaScript thread of the calling environment.
#pragma once

#include <napi.h>
#include <node_api.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::node {

// A failed conversion: the Node-API status (its name becomes the JavaScript
// error's `code`) and the message.
class ConversionError : public std::exception {
 public:
  ConversionError(napi_status status, std::string message) : status_(status), message_(std::move(message)) {}
  napi_status status() const { return status_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  void Append(std::string_view suffix) { message_.append(suffix); }

 private:
  napi_status status_;
  std::string message_;
};

// "InvalidArg" ... "NoExternalBuffersAllowed" for the statuses 1 to 22, else "Unknown".
const char* StatusName(napi_status status);

// A JavaScript Error with `message` and `code` = StatusName(status). Returns
// nullptr when even that cannot be made.
napi_value MakeError(napi_env env, napi_status status, std::string_view message);

// Throws the conversion error into JavaScript. An exception already pending in
// the engine is thrown again unchanged instead.
void ThrowConversionError(napi_env env, const ConversionError& error);

// Inside a catch handler: the exception being handled becomes a JavaScript
// exception. In an environment that is ending (a Worker terminated while it
// registers the module or calls it) nothing can be thrown there any more; the
// failure is then dropped quietly. Never throws.
void ThrowCurrentException(napi_env env) noexcept;

// Runs the body of a JavaScript entry: a ConversionError or any other C++
// exception becomes a JavaScript exception; nothing propagates to the caller.
template <class Body>
napi_value GuardEntry(napi_env env, Body&& body) noexcept;

// ---- arguments (JavaScript -> native) ----

std::string ReadText(napi_env env, napi_value value);
std::optional<std::string> ReadOptionalText(napi_env env, napi_value value);  // undefined, null -> nothing
int32_t ReadInt32(napi_env env, napi_value value);  // host conversion: fraction dropped, mod 2^32, NaN -> 0
uint32_t ReadUint32(napi_env env, napi_value value);
int16_t ReadInt16(napi_env env, napi_value value);    // signed 32-bit conversion, then range checked
uint16_t ReadUint16(napi_env env, napi_value value);  // unsigned 32-bit conversion, then range checked
int8_t ReadInt8(napi_env env, napi_value value);
uint8_t ReadUint8(napi_env env, napi_value value);
bool ReadBool(napi_env env, napi_value value);  // true or false only

// A list: `value` must be an array; elements 0 .. length-1 are read in order with
// `element`, the first failure ends the reading (a hole reads as undefined).
template <class Element>
auto ReadList(napi_env env, napi_value value, Element&& element)
    -> std::vector<std::invoke_result_t<Element, napi_env, napi_value>>;

std::vector<std::string> ReadTextList(napi_env env, napi_value value);
std::vector<uint8_t> ReadByteList(napi_env env, napi_value value);
std::vector<uint16_t> ReadUint16List(napi_env env, napi_value value);
std::vector<int8_t> ReadInt8List(napi_env env, napi_value value);

// A map of text to boolean from an object's enumerable property names; an
// undefined value leaves its name out, any other must be a boolean.
std::unordered_map<std::string, bool> ReadBoolMap(napi_env env, napi_value value);

// One field of a record read from an object, in the record's field order:
// undefined -> InvalidArg "Missing field `<field>`"; a failed read or conversion
// keeps its status and gets `suffix` (" on <Type>.<field>") appended.
template <class Read>
auto ReadField(napi_env env, napi_value object, const char* field, std::string_view suffix, Read&& read)
    -> std::invoke_result_t<Read, napi_env, napi_value>;

// ---- results (native -> JavaScript) ----

napi_value FromInt32(napi_env env, int32_t value);  // also for 16- and 8-bit signed values
napi_value FromUint32(napi_env env, uint32_t value);
napi_value FromText(napi_env env, std::string_view text);
napi_value FromBool(napi_env env, bool value);
napi_value Null(napi_env env);
napi_value Undefined(napi_env env);

// An array made with its final length; element i comes from make(i).
template <class Make>
napi_value MakeArray(napi_env env, size_t length, Make&& make);

napi_value MakeObject(napi_env env);
void SetProperty(napi_env env, napi_value object, std::string_view name, napi_value value);

// [v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24]: a word of a printer memory block.
napi_value FromByteQuadruple(napi_env env, uint32_t value);
template <class Map>
napi_value FromTextMap(napi_env env, const Map& map);  // text -> text
template <class Map>
napi_value FromBoolMap(napi_env env, const Map& map);  // text -> boolean

// ---- inline parts ----

inline void Check(napi_status status, std::string_view message) {
  if (status != napi_ok) throw ConversionError(status, std::string(message));
}

template <class Body>
napi_value GuardEntry(napi_env env, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ThrowCurrentException(env);
  }
  return nullptr;
}

template <class Element>
auto ReadList(napi_env env, napi_value value, Element&& element)
    -> std::vector<std::invoke_result_t<Element, napi_env, napi_value>> {
  bool isArray = false;
  Check(napi_is_array(env, value, &isArray), "Failed to check given napi value is array");
  if (!isArray) throw ConversionError(napi_invalid_arg, "Given napi value is not an array");
  uint32_t length = 0;
  Check(napi_get_array_length(env, value, &length), "Failed to get Array length");
  // Grows with what was read, never with the given length: a sparse array
  // claims up to 2^32-1 elements it does not hold.
  std::vector<std::invoke_result_t<Element, napi_env, napi_value>> out;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item = nullptr;
    Check(napi_get_element(env, value, i, &item), "Failed to get element with index `" + std::to_string(i) + "`");
    out.push_back(element(env, item));
  }
  return out;
}

template <class Read>
auto ReadField(napi_env env, napi_value object, const char* field, std::string_view suffix, Read&& read)
    -> std::invoke_result_t<Read, napi_env, napi_value> {
  napi_value property = nullptr;
  napi_valuetype type = napi_undefined;
  try {
    Check(napi_get_named_property(env, object, field, &property),
          std::string("Failed to get property with field `") + field + "`");
    Check(napi_typeof(env, property, &type), std::string("Failed to get property with field `") + field + "`");
  } catch (ConversionError& error) {
    error.Append(suffix);
    throw;
  }
  if (type == napi_undefined) throw ConversionError(napi_invalid_arg, std::string("Missing field `") + field + "`");
  try {
    return read(env, property);
  } catch (ConversionError& error) {
    error.Append(suffix);
    throw;
  }
}

template <class Make>
napi_value MakeArray(napi_env env, size_t length, Make&& make) {
  napi_value array = nullptr;
  Check(napi_create_array_with_length(env, length, &array), "Failed to create napi Array");
  for (size_t i = 0; i < length; ++i) {
    napi_value item = make(i);
    Check(napi_set_element(env, array, static_cast<uint32_t>(i), item),
          "Failed to set element with index `" + std::to_string(i) + "`");
  }
  return array;
}

template <class Map>
napi_value FromTextMap(napi_env env, const Map& map) {
  napi_value object = MakeObject(env);
  for (const auto& [name, text] : map) SetProperty(env, object, name, FromText(env, text));
  return object;
}

template <class Map>
napi_value FromBoolMap(napi_env env, const Map& map) {
  napi_value object = MakeObject(env);
  for (const auto& [name, flag] : map) SetProperty(env, object, name, FromBool(env, flag));
  return object;
}

}  // namespace qv::node
