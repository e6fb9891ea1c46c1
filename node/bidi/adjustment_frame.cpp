// The generic body of the adjustment classes (see adjustment_frame.h).
#include "node/bidi/adjustment_frame.h"

#include <optional>
#include <string>

#include "node/bidi/frame/log_format.h"
#include "node/bidi/json_text.h"
#include "node/common/convert.h"

namespace qv::node_bidi::adjust {

// Runs printer adjustments described by table rows. RunRow reads the script's arguments through
// ReadArgs, then starts a task that opens the printer, invokes the row's function and logs the
// outcome with RowMessage. ReadBlock and ReadScheduleText serve adjustments that read data back;
// both record a rejected answer on the connection, whose Finish yields the result code.
Args ReadArgs(napi_env env, const MethodCall& call, const Row& row) {
  Args args;
  args.printer = node::ReadText(env, call.arg(0));
  for (size_t i = 0; i < row.argc(); ++i) {
    // Call argument 0 is the printer name, so row argument i sits at i + 1 in the call but keeps
    // index i in numbers and texts.
    napi_value value = call.arg(i + 1);
    switch (row.args[i].kind) {
      case Kind::Bool: args.numbers[i] = node::ReadBool(env, value) ? 1 : 0; break;
      case Kind::I8: args.numbers[i] = node::ReadInt8(env, value); break;
      case Kind::U8: args.numbers[i] = node::ReadUint8(env, value); break;
      case Kind::I32: args.numbers[i] = node::ReadInt32(env, value); break;
      case Kind::U32: args.numbers[i] = node::ReadUint32(env, value); break;
      case Kind::Text: args.texts[i] = node::ReadText(env, value); break;
      case Kind::None: break;
    }
  }
  return args;
}

std::string RowMessage(const Row& row, const Args& args, int32_t code) {
  std::string message = std::string(row.operation) + " printer_name=" + args.printer;
  for (size_t i = 0; i < row.argc(); ++i) {
    const Arg& arg = row.args[i];
    // An argument without a key stays out of the log text, though it is still read and reaches
    // invoke.
    if (arg.key == nullptr) continue;
    message += ' ';
    message += arg.key;
    message += '=';
    switch (arg.kind) {
      case Kind::Bool: message += args.flag(i) ? "true" : "false"; break;
      case Kind::U8: message += std::to_string(unsigned{args.u8(i)}); break;
      case Kind::U32: message += std::to_string(args.u32(i)); break;
      case Kind::I8: message += std::to_string(int{args.i8(i)}); break;
      case Kind::I32: message += std::to_string(args.i32(i)); break;
      case Kind::Text: message += args.text(i); break;
      case Kind::None: break;
    }
  }
  message += row.dollar ? " error=$" : " error=";
  message += std::to_string(code);
  return message;
}

int32_t ReadBlock(const std::string& printer, uint32_t id, bool logging, node::SourceLocation dataRecord,
                  const char* operation, const std::function<bool(std::span<const uint8_t>)>& read) {
  PrinterConnection connection(printer);
  if (connection.ok()) {
    LoadedBlock block(connection, id);
    if (block.loaded()) {
      node::LogDebug(logging, dataRecord,
                     [&] { return std::string(operation) + " data=" + MaskedAddress(block.address()); });
      // The block is released right after this, so read must copy whatever it wants to keep from
      // the span.
      if (!read(block.data())) Refuse(connection);
    }
    block.Release();
  }
  return connection.Finish();
}

// All or nothing: a first pass checks that the values are all strings, and put runs only after it
// succeeds. {"a":"1","b":2} therefore stores neither entry and sets kInvalidAnswer, while an empty
// object is accepted and stores nothing.
void ReadScheduleText(PrinterConnection& connection, const std::string& text, bool logging,
                      node::SourceLocation jsonRecord, const char* operation,
                      const std::function<void(const std::string& name, const std::string& value)>& put) {
  std::optional<Json> json = ParseJson(text);
  if (!json) {
    connection.error()->code = kInvalidAnswer;
    return;
  }
  node::LogDebug(logging, jsonRecord, [&] { return std::string(operation) + " json=" + CompactJson(*json); });
  bool usable = json->is_object();
  for (auto it = json->begin(); usable && it != json->end(); ++it) usable = it->is_string();
  if (!usable) {
    connection.error()->code = kInvalidAnswer;
    return;
  }
  for (auto it = json->begin(); it != json->end(); ++it) put(it.key(), it->get_ref<const std::string&>());
}

napi_value RunRow(napi_env env, napi_callback_info info, const Class& cls, const Row& row) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1 + row.argc(), *cls.info);
    Args args = ReadArgs(env, call, row);
    bool logging = call.instance().logging;
    // The task holds this pointer, not a copy, so the row must outlive it; unit, args and logging
    // are captured by value and don't depend on this call's frame.
    const Row* r = &row;
    Unit unit = cls.unit;
    return call.Start<results::Code>([r, unit, args = std::move(args), logging] {
      results::Code result;
      {
        // The inner scope destroys the connection before the log line is written. Finish also runs
        // when opening failed, so the code is set even though invoke was skipped.
        PrinterConnection connection(args.printer);
        if (connection.ok()) r->invoke(connection, args);
        result.code = connection.Finish();
      }
      node::LogDebug(logging, At(unit, r->line), [&] { return RowMessage(*r, args, result.code); });
      return result;
    });
  });
}

}  // namespace qv::node_bidi::adjust
