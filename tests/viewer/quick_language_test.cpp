// QVR800QDlg.so as a host loads it: its application object takes the user
// interface language from "SetupLangID" at the start of every QVR800Quick
// call, so two calls in one process show their dialogs in the language each
// call found (10 Spanish, 7 German, 3082 English). The first call also opens
// the details dialog from the Details button. The dialogs are driven by a UI
// script and read back from the transcript; the print file is a page the
// image library printed through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QVR800QDlg.h"
#include "imgprcs_pages.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

TEST(QuickDeliverable, LanguageOfEachCall) {
  qv::platform::ScopedMachineRoot root;
  ASSERT_FALSE(qv::modelfiles::WriteModelFilesToDriverDirectory().empty());
  std::vector<uint8_t> page;
  {
    qvtest::ImgPrcsPages pages(QV_IMGPRCS_LIBRARY);
    ASSERT_TRUE(pages.loaded());
    page = pages.Print(R"({"byInk":2})");
  }
  ASSERT_FALSE(page.empty());
  const fs::path job = root.path() / "page.tvx3", script = root.path() / "close.script",
                 transcript = root.path() / "transcript.json";
  std::ofstream(job, std::ios::binary).write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
  const int32_t languages[] = {10, 7, 3082};
  {
    std::ofstream s(script);
    s << "click 4035\nclick 2\n";                                        // Details, and its Close
    for (size_t i = 0; i < std::size(languages); ++i) s << "click 2\n";  // Close, once a call
  }
  setenv("QVR_UI_SCRIPT", script.c_str(), 1);
  setenv("QVR_UI_TRANSCRIPT", transcript.c_str(), 1);

  void* module = dlopen(QV_QUICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto quick = reinterpret_cast<QVR800QuickFn>(dlsym(module, "QVR800Quick"));
  ASSERT_NE(quick, nullptr);
  QuickArgs args{};
  args.nMode = 1;
  args.nCallerFlag = 77;
  const std::string path = job.string();
  for (size_t i = 0; i < path.size() && i < 259; ++i) args.szPath[i] = char16_t(path[i]);
  qv::platform::Registry registry;
  for (int32_t language : languages) {
    registry.SetDword(qv::platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupLangID",
                      uint32_t(language));
    EXPECT_EQ(quick(&args), 2) << language;  // closed
    EXPECT_EQ(args.nCallerFlag, 77);
  }
  dlclose(module);
  unsetenv("QVR_UI_SCRIPT");
  unsetenv("QVR_UI_TRANSCRIPT");

  // The main dialog (template 102): its Close (2) and Details (4035) buttons in each call.
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<std::string> details;  // the details dialog: its caption, Close and list rows
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || j.value("event", "") != "dialog" || !j.contains("controls")) continue;
    if (j.value("id", -1) == 104) {
      details.push_back(j.value("caption", ""));
      for (const auto& c : j["controls"])
        if (c.value("id", 0) == 2 || c.value("id", 0) == 4071) details.push_back(c.value("text", ""));
    }
    if (j.value("id", -1) != 102) continue;
    std::string close, details;
    for (const auto& c : j["controls"]) {
      if (c.value("id", 0) == 2) close = c.value("text", "");
      if (c.value("id", 0) == 4035) details = c.value("text", "");
    }
    if (!details.empty()) shown.emplace_back(close, details);
  }
  EXPECT_EQ(details, (std::vector<std::string>{"Detalles", "", "Cerrar"}));
  ASSERT_EQ(shown.size(), std::size(languages));
  EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"Cerrar", "Detalles..."}));
  EXPECT_EQ(shown[1], (std::pair<std::string, std::string>{"Schließen", "Einzelheiten..."}));
  EXPECT_EQ(shown[2], (std::pair<std::string, std::string>{"Close", "Details..."}));
}

}  // namespace
