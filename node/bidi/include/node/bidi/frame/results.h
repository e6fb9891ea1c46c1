// The results of the printer methods: what an operation hands to the JavaScript
// thread, one type per result kind, each starting with the values a failed
// operation delivers (texts empty, numbers 0, lists and maps empty, optional parts
// absent). ToJs makes arrays at their final length and fills them by index.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "node/bidi/records.h"

namespace qv::node_bidi::results {

struct Code {
  int32_t code = 0;
};
struct CodeText {
  int32_t code = 0;
  std::string text;
};
struct CodeTextList {
  int32_t code = 0;
  std::vector<std::string> texts;
};
struct CodeTwoTextLists {
  int32_t code = 0;
  std::vector<std::string> first, second;
};
struct CodeThreeTexts {
  int32_t code = 0;
  std::string first, second, third;
};
struct CodeNumber {
  int32_t code = 0;
  int32_t value = 0;
};
struct CodeTwoNumbers {
  int32_t code = 0;
  int32_t first = 0, second = 0;
};
struct CodeTwoShorts {
  int32_t code = 0;
  int16_t first = 0, second = 0;
};
struct CodeThreeQuadruples {
  int32_t code = 0;
  uint32_t first = 0, second = 0, third = 0;
};
struct CodeSmallNumbers {
  int32_t code = 0;
  std::vector<int8_t> values;
};
struct CodeTextMap {
  int32_t code = 0;
  std::unordered_map<std::string, std::string> map;
};
struct CodeFlagMap {
  int32_t code = 0;
  std::unordered_map<std::string, bool> map;
};
struct CodeEntries {
  int32_t code = 0;
  std::optional<std::vector<LogEntry>> entries;
};
struct CodeEntriesHead {
  int32_t code = 0;
  std::optional<std::vector<LogEntry>> entries;
  std::optional<PartsLog> head;
};
struct CodeBatches {
  int32_t code = 0;
  std::vector<SplitLog> batches;
};
struct CodeBatchesHead {
  int32_t code = 0;
  std::vector<SplitLog> batches;
  std::optional<PartsLog> head;
};

// Each throws node::ConversionError when a Node-API call fails.
napi_value ToJs(napi_env env, const Code& r);
napi_value ToJs(napi_env env, const CodeText& r);
napi_value ToJs(napi_env env, const CodeTextList& r);
napi_value ToJs(napi_env env, const CodeTwoTextLists& r);
napi_value ToJs(napi_env env, const CodeThreeTexts& r);
napi_value ToJs(napi_env env, const CodeNumber& r);
napi_value ToJs(napi_env env, const CodeTwoNumbers& r);
napi_value ToJs(napi_env env, const CodeTwoShorts& r);
napi_value ToJs(napi_env env, const CodeThreeQuadruples& r);
napi_value ToJs(napi_env env, const CodeSmallNumbers& r);
napi_value ToJs(napi_env env, const CodeTextMap& r);
napi_value ToJs(napi_env env, const CodeFlagMap& r);
napi_value ToJs(napi_env env, const CodeEntries& r);
napi_value ToJs(napi_env env, const CodeEntriesHead& r);
napi_value ToJs(napi_env env, const CodeBatches& r);
napi_value ToJs(napi_env env, const CodeBatchesHead& r);

}  // namespace qv::node_bidi::results
