// Result kinds to JavaScript values (see results.h).
#include "node/bidi/frame/results.h"

#include <functional>

#include "node/common/convert.h"

namespace qv::node_bidi::results {
namespace {

using node::FromInt32;
using node::FromText;
using node::MakeArray;
using Element = std::function<napi_value()>;

// [code, elements...]: made at its final length, each element converted completely
// before the next.
napi_value Tuple(napi_env env, int32_t code, std::initializer_list<Element> elements) {
  // The list's array and the lambdas in it live only until the caller's full expression ends, so
  // the elements must be used within this call.
  const Element* rest = elements.begin();
  // Index 0 is the code, so the others shift by one: with two elements the length is 3 and i = 2
  // calls rest[1].
  return MakeArray(env, 1 + elements.size(), [&](size_t i) { return i == 0 ? FromInt32(env, code) : rest[i - 1](); });
}

template <class T, class Make>
napi_value List(napi_env env, const std::vector<T>& items, Make&& make) {
  // make is called once per item, so it is used as an lvalue and not forwarded.
  return MakeArray(env, items.size(), [&](size_t i) { return make(items[i]); });
}

napi_value Texts(napi_env env, const std::vector<std::string>& texts) {
  return List(env, texts, [&](const std::string& t) { return FromText(env, t); });
}

napi_value Entries(napi_env env, const std::optional<std::vector<LogEntry>>& entries) {
  // A list that is absent becomes null, which keeps it distinct from a list that is present but
  // empty.
  if (!entries) return node::Null(env);
  return FromLogEntries(env, *entries);
}

napi_value Batches(napi_env env, const std::vector<SplitLog>& batches) {
  return List(env, batches, [&](const SplitLog& b) { return FromSplitLog(env, b); });
}

napi_value Head(napi_env env, const std::optional<PartsLog>& head) {
  return head ? FromPartsLog(env, *head) : node::Null(env);
}

}  // namespace

// The bare number, not a one-element array as Tuple would make.
napi_value ToJs(napi_env env, const Code& r) { return FromInt32(env, r.code); }
napi_value ToJs(napi_env env, const CodeText& r) {
  return Tuple(env, r.code, {[&] { return FromText(env, r.text); }});
}
// The texts stay together in an inner array: code 0 with "a" and "b" gives [0, ["a", "b"]].
napi_value ToJs(napi_env env, const CodeTextList& r) {
  return Tuple(env, r.code, {[&] { return Texts(env, r.texts); }});
}
napi_value ToJs(napi_env env, const CodeTwoTextLists& r) {
  return Tuple(env, r.code, {[&] { return Texts(env, r.first); }, [&] { return Texts(env, r.second); }});
}
// Here the texts sit beside the code, with no inner array: [code, first, second, third].
napi_value ToJs(napi_env env, const CodeThreeTexts& r) {
  return Tuple(env, r.code,
               {[&] { return FromText(env, r.first); }, [&] { return FromText(env, r.second); },
                [&] { return FromText(env, r.third); }});
}
napi_value ToJs(napi_env env, const CodeNumber& r) {
  return Tuple(env, r.code, {[&] { return FromInt32(env, r.value); }});
}
napi_value ToJs(napi_env env, const CodeTwoNumbers& r) {
  return Tuple(env, r.code, {[&] { return FromInt32(env, r.first); }, [&] { return FromInt32(env, r.second); }});
}
napi_value ToJs(napi_env env, const CodeTwoShorts& r) {
  return Tuple(env, r.code, {[&] { return FromInt32(env, r.first); }, [&] { return FromInt32(env, r.second); }});
}
napi_value ToJs(napi_env env, const CodeThreeQuadruples& r) {
  return Tuple(
      env, r.code,
      {[&] { return node::FromByteQuadruple(env, r.first); }, [&] { return node::FromByteQuadruple(env, r.second); },
       [&] { return node::FromByteQuadruple(env, r.third); }});
}
// Each value widens with its sign, so a byte of 0xFF arrives as -1 and not 255.
napi_value ToJs(napi_env env, const CodeSmallNumbers& r) {
  return Tuple(env, r.code, {[&] { return List(env, r.values, [&](int8_t v) { return FromInt32(env, v); }); }});
}
napi_value ToJs(napi_env env, const CodeTextMap& r) {
  return Tuple(env, r.code, {[&] { return node::FromTextMap(env, r.map); }});
}
napi_value ToJs(napi_env env, const CodeFlagMap& r) {
  return Tuple(env, r.code, {[&] { return node::FromBoolMap(env, r.map); }});
}
napi_value ToJs(napi_env env, const CodeEntries& r) {
  return Tuple(env, r.code, {[&] { return Entries(env, r.entries); }});
}
// Entries and head are converted independently, so either may be null while the other is present;
// the array has three elements in each case.
napi_value ToJs(napi_env env, const CodeEntriesHead& r) {
  return Tuple(env, r.code, {[&] { return Entries(env, r.entries); }, [&] { return Head(env, r.head); }});
}
// The batches are a plain vector, so no batches means an empty list here, where CodeEntries can
// give null.
napi_value ToJs(napi_env env, const CodeBatches& r) {
  return Tuple(env, r.code, {[&] { return Batches(env, r.batches); }});
}
// Only the head can be null: without one the result is [code, batches, null].
napi_value ToJs(napi_env env, const CodeBatchesHead& r) {
  return Tuple(env, r.code, {[&] { return Batches(env, r.batches); }, [&] { return Head(env, r.head); }});
}

}  // namespace qv::node_bidi::results
