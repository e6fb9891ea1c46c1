// Text services of the viewer's code, compiled into each module that uses
// them. The module's application object (one per module that links this
// library: its state lives in the module, never shared with another) holds the
// module's resource name and the language of its texts, 1033 until set.
// Strings are looked up only in that module's own table, in exactly one
// language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/app.h"
#include "viewer/codes.h"
#include "platform/ui/window.h"

namespace qv::viewer::text {

inline constexpr int32_t kOk = code::kOk;
inline constexpr int32_t kStringMissing = code::kStringMissing;
inline constexpr int32_t kNoWindow = code::kNoWindow;
inline constexpr size_t kBufferUnits = 1024;

// The module's application object.
class TextApplication : public platform::Application {
 public:
  using Application::Application;
  int32_t language() const { return language_; }
  void SetLanguage(int32_t language) { language_ = language; }

 private:
  int32_t language_ = 1033;
};

// This module's application object. A module names its resource module once
// (BindModule) before the first lookup; until then lookups find nothing.
TextApplication& ModuleApplication();
void BindModule(std::string_view resourceModule);

// Copies string `id` of exactly `language` into the caller-zeroed buffer of
// 1024 units (at most 1023 units; the caller's zeros terminate it): 0, or -100
// when the block or the entry is missing or empty (the buffer is untouched).
int32_t LoadLangString(uint32_t id, int32_t language, char16_t* buffer);
// The string in the application object's language, through a zeroed 1024-unit
// buffer; -100 leaves *text as it was.
int32_t LoadLangText(uint32_t id, std::u16string* text);
// LoadLangText into a temporary; on success it becomes the window's text (-101
// for a null or destroyed window); otherwise the lookup's result. On failure the
// window keeps its text.
int32_t SetLangWindowText(platform::WindowHandle window, uint32_t id);

}  // namespace qv::viewer::text
