// JavaScript value conversions (see convert.h).
#include "node/common/convert.h"

#include <array>
#include <utility>

namespace qv::node {
namespace {

// Converts between JavaScript values and C++ types through Node-API, and turns C++ exceptions back
// into JavaScript ones. The readers report a wrong type with a ConversionError that names the type
// found, and the narrow integer readers build on the 32-bit ones. At the boundary
// ThrowCurrentException hands the failure to ThrowConversionError, which leaves a JavaScript
// exception that is already pending in charge.
const char* TypeName(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return "unknown";
  switch (type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

[[noreturn]] void NotANumber(napi_env env, napi_value value, const char* kind) {
  throw ConversionError(napi_number_expected,
                        std::string("Expected a number for ") + kind + ", got " + TypeName(env, value));
}

// The 8- and 16-bit kinds: the 32-bit conversion, then a range check whose
// message names both widths (the same text wherever the conversion fails).
template <class Target, class Wide>
Target Narrow(Wide wide, const char* source, const char* target) {
  // std::in_range compares the true values even where the two types differ in sign, which a plain
  // comparison would not.
  if (!std::in_range<Target>(wide)) {
    throw ConversionError(napi_generic_failure, std::string("Failed to convert ") + source + " " +
                                                    std::to_string(wide) + " to " + target + ": out of range");
  }
  return static_cast<Target>(wide);
}

}  // namespace

// The position in the table is the status number, so the order must follow napi_status.
const char* StatusName(napi_status status) {
  static constexpr std::array<const char*, 23> kNames = {"Unknown",
                                                         "InvalidArg",
                                                         "ObjectExpected",
                                                         "StringExpected",
                                                         "NameExpected",
                                                         "FunctionExpected",
                                                         "NumberExpected",
                                                         "BooleanExpected",
                                                         "ArrayExpected",
                                                         "GenericFailure",
                                                         "PendingException",
                                                         "Cancelled",
                                                         "EscapeCalledTwice",
                                                         "HandleScopeMismatch",
                                                         "CallbackScopeMismatch",
                                                         "QueueFull",
                                                         "Closing",
                                                         "BigintExpected",
                                                         "DateExpected",
                                                         "ArrayBufferExpected",
                                                         "DetachableArraybufferExpected",
                                                         "WouldDeadlock",
                                                         "NoExternalBuffersAllowed"};
  const auto index = static_cast<size_t>(status);
  // Status 0 and numbers beyond the table share "Unknown"; a negative one becomes a huge index and
  // ends there too.
  return index >= 1 && index < kNames.size() ? kNames[index] : "Unknown";
}

// Returns null as soon as one step fails, and the caller then throws nothing. The status name goes
// into the error's "code" property, where JavaScript callers can test it without parsing the
// message.
napi_value MakeError(napi_env env, napi_status status, std::string_view message) {
  napi_value code = nullptr;
  napi_value text = nullptr;
  napi_value error = nullptr;
  const char* name = StatusName(status);
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &code) != napi_ok ||
      napi_create_string_utf8(env, message.data(), message.size(), &text) != napi_ok ||
      napi_create_error(env, nullptr, text, &error) != napi_ok ||
      napi_set_named_property(env, error, "code", code) != napi_ok) {
    return nullptr;
  }
  return error;
}

void ThrowConversionError(napi_env env, const ConversionError& error) {
  bool pending = false;
  // A pending exception is usually the cause of the failed call, so it is kept and the C++ error
  // dropped. Clearing and throwing it again leaves the same value pending.
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_throw(env, exception);
    return;
  }
  if (napi_value jsError = MakeError(env, error.status(), error.message())) napi_throw(env, jsError);
}

// Call this from inside a catch block only: the bare rethrow below ends the process when no
// exception is being handled.
void ThrowCurrentException(napi_env env) noexcept {
  // Every step may fail in an ending environment, node-addon-api's by throwing
  // again: each is guarded, and what cannot be thrown is dropped.
  try {
    try {
      throw;
    } catch (const ConversionError& error) {
      ThrowConversionError(env, error);
    } catch (const Napi::Error& error) {
      // An error without a value has nothing to throw.
      napi_value value = error.IsEmpty() ? nullptr : static_cast<napi_value>(error.Value());
      if (value != nullptr) napi_throw(env, value);
    } catch (const std::exception& error) {
      ThrowConversionError(env, ConversionError(napi_generic_failure, error.what()));
    } catch (...) {
      ThrowConversionError(env, ConversionError(napi_generic_failure, "unexpected failure"));
    }
  } catch (...) {
  }
}

std::string ReadText(napi_env env, napi_value value) {
  size_t length = 0;
  // With no buffer the call only reports the length, in UTF-8 bytes and without the terminator:
  // "é" counts as 2.
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status == napi_string_expected) {
    throw ConversionError(status, std::string("Expected a string, got ") + TypeName(env, value));
  }
  Check(status, "Failed to get the length of a string");
  std::string text(length, '\0');
  size_t copied = 0;
  // The size passed includes room for the terminator, which lands on the null that std::string
  // keeps after its characters. Passing only the length would cut off the end of the text.
  Check(napi_get_value_string_utf8(env, value, text.data(), length + 1, &copied), "Failed to get a string");
  text.resize(copied);
  return text;
}

// Undefined and null both mean absent, while an empty string is a text like others. A value of
// another type fails in ReadText.
std::optional<std::string> ReadOptionalText(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  Check(napi_typeof(env, value, &type), "Failed to get the type of a value");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  return ReadText(env, value);
}

// Node-API does not refuse numbers that do not fit: it drops fractions and keeps the low 32 bits,
// so a range check on the original number would have to be made elsewhere.
int32_t ReadInt32(napi_env env, napi_value value) {
  int32_t out = 0;
  napi_status status = napi_get_value_int32(env, value, &out);
  if (status == napi_number_expected) NotANumber(env, value, "signed 32-bit integer");
  Check(status, "Failed to get a signed 32-bit integer");
  return out;
}

uint32_t ReadUint32(napi_env env, napi_value value) {
  uint32_t out = 0;
  napi_status status = napi_get_value_uint32(env, value, &out);
  if (status == napi_number_expected) NotANumber(env, value, "unsigned 32-bit integer");
  Check(status, "Failed to get an unsigned 32-bit integer");
  return out;
}

int16_t ReadInt16(napi_env env, napi_value value) {
  return Narrow<int16_t>(ReadInt32(env, value), "signed 32-bit integer", "signed 16-bit integer");
}

// The range is checked after the 32-bit conversion, so -1 arrives as 4294967295 and is refused
// with that number in the message.
uint16_t ReadUint16(napi_env env, napi_value value) {
  return Narrow<uint16_t>(ReadUint32(env, value), "unsigned 32-bit integer", "unsigned 16-bit integer");
}

// Accepts -128 to 127; 200 passes the 32-bit step and is refused by Narrow.
int8_t ReadInt8(napi_env env, napi_value value) {
  return Narrow<int8_t>(ReadInt32(env, value), "signed 32-bit integer", "signed 8-bit integer");
}

uint8_t ReadUint8(napi_env env, napi_value value) {
  return Narrow<uint8_t>(ReadUint32(env, value), "unsigned 32-bit integer", "unsigned 8-bit integer");
}

// Takes real booleans only; truthy values such as 1 or "true" are refused, not converted.
bool ReadBool(napi_env env, napi_value value) {
  bool out = false;
  napi_status status = napi_get_value_bool(env, value, &out);
  if (status == napi_boolean_expected) {
    throw ConversionError(status, std::string("Expected a boolean, got ") + TypeName(env, value));
  }
  Check(status, "Failed to get a boolean");
  return out;
}

std::vector<std::string> ReadTextList(napi_env env, napi_value value) { return ReadList(env, value, ReadText); }
std::vector<uint8_t> ReadByteList(napi_env env, napi_value value) { return ReadList(env, value, ReadUint8); }
std::vector<uint16_t> ReadUint16List(napi_env env, napi_value value) { return ReadList(env, value, ReadUint16); }
std::vector<int8_t> ReadInt8List(napi_env env, napi_value value) { return ReadList(env, value, ReadInt8); }

// Reads an object as a map from name to boolean. The names come from napi_get_property_names,
// which also lists enumerable properties inherited from prototypes.
std::unordered_map<std::string, bool> ReadBoolMap(napi_env env, napi_value value) {
  napi_value names = nullptr;
  Check(napi_get_property_names(env, value, &names), "Failed to get property names of given object");
  uint32_t count = 0;
  Check(napi_get_array_length(env, names, &count), "Failed to get Array length");
  std::unordered_map<std::string, bool> out;
  for (uint32_t i = 0; i < count; ++i) {
    napi_value key = nullptr;
    Check(napi_get_element(env, names, i, &key), "Failed to get element with index `" + std::to_string(i) + "`");
    std::string name = ReadText(env, key);
    napi_value property = nullptr;
    Check(napi_get_property(env, value, key, &property), "Failed to get property with field `" + name + "`");
    napi_valuetype type = napi_undefined;
    Check(napi_typeof(env, property, &type), "Failed to get property with field `" + name + "`");
    // An undefined property counts as absent and is left out; null is not, and fails in ReadBool.
    if (type == napi_undefined) continue;
    // The right side is evaluated first, so when ReadBool throws no entry has been added and the
    // name has not been moved.
    out[std::move(name)] = ReadBool(env, property);
  }
  return out;
}

napi_value FromInt32(napi_env env, int32_t value) {
  napi_value out = nullptr;
  Check(napi_create_int32(env, value, &out), "Failed to create a number from a signed integer");
  return out;
}

napi_value FromUint32(napi_env env, uint32_t value) {
  napi_value out = nullptr;
  Check(napi_create_uint32(env, value, &out), "Failed to create a number from an unsigned integer");
  return out;
}

// The length is passed along, so the text needs no terminator and may contain null characters.
napi_value FromText(napi_env env, std::string_view text) {
  napi_value out = nullptr;
  Check(napi_create_string_utf8(env, text.data(), text.size(), &out), "Failed to create a string");
  return out;
}

napi_value FromBool(napi_env env, bool value) {
  napi_value out = nullptr;
  Check(napi_get_boolean(env, value, &out), "Failed to create a boolean");
  return out;
}

napi_value Null(napi_env env) {
  napi_value out = nullptr;
  Check(napi_get_null(env, &out), "Failed to create null");
  return out;
}

napi_value Undefined(napi_env env) {
  napi_value out = nullptr;
  Check(napi_get_undefined(env, &out), "Failed to create undefined");
  return out;
}

napi_value MakeObject(napi_env env) {
  napi_value out = nullptr;
  Check(napi_create_object(env, &out), "Failed to create napi Object");
  return out;
}

// The key is made from pointer and length because a string_view need not end in a null, which
// napi_set_named_property would require.
void SetProperty(napi_env env, napi_value object, std::string_view name, napi_value value) {
  napi_value key = nullptr;
  Check(napi_create_string_utf8(env, name.data(), name.size(), &key),
        "Failed to create property key with `" + std::string(name) + "`");
  Check(napi_set_property(env, object, key, value), "Failed to set property with field `" + std::string(name) + "`");
}

napi_value FromByteQuadruple(napi_env env, uint32_t value) {
  // Lowest byte first: 0x01020304 becomes [4, 3, 2, 1]. The cast to uint8_t drops the higher bytes
  // left after the shift.
  return MakeArray(env, 4, [&](size_t i) { return FromUint32(env, static_cast<uint8_t>(value >> (8 * i))); });
}

}  // namespace qv::node
