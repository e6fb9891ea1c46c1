// A module for the loader tests: two exports in list order, attach and detach
// hooks that write what they saw to the file named by QV_SAMPLE_MODULE_LOG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/export.h"
#include "platform/module_entry.h"

namespace {

std::string g_self;

void Log(const std::string& line) {
  const char* path = std::getenv("QV_SAMPLE_MODULE_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void OnAttach(qv::platform::ModuleHandle self) {
  g_self = qv::platform::ModuleFileName(self).string();
  Log("attach " + g_self);
}

void OnDetach() { Log("detach"); }

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

QV_EXTERN_C QV_EXPORT int SampleFirst(void) { return 11; }
QV_EXTERN_C QV_EXPORT const char* SampleSelf(void) { return g_self.c_str(); }
