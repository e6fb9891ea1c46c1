// The frame of the options-dialog tests on the headless dialog model: an
// owner window, a scripted run of a model's dialog (step i runs on the i-th
// idle turn, then the dialog is cancelled) and readers of control states.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modelapi/module.h"
#include "modelapi/options_dialog.h"
#include "platform/machine.h"
#include "platform/ui.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qvtest {

class OptionsDialogTest : public ::testing::Test {
 public:
  using Step = std::function<void(qv::platform::WindowHandle)>;

 protected:
  void SetUp() override {
    qv::platform::WindowCreate c;
    c.rect = {0, 0, 800, 600};
    owner = qv::platform::CreateWindow(c);
    qv::platform::ClearMessageBoxes();
  }
  void TearDown() override {
    qv::platform::uitest::SetModalDriver(nullptr);
    qv::platform::DestroyWindow(owner);
  }
  int32_t RunDialog(const qv::modelapi::ModelModule& module, const qv::modelapi::ModelDescription& d,
                    const qv::modelapi::dialog::OptionsDialogTables& t, uint16_t templateId, uint8_t* record,
                    std::vector<Step> steps) {
    size_t next = 0;
    qv::platform::uitest::SetModalDriver([&, steps](qv::platform::WindowHandle dlg) {
      if (next < steps.size()) {
        steps[next++](dlg);
        return true;
      }
      if (qv::platform::IsWindow(dlg)) qv::platform::EndDialog(dlg, 0);
      return true;
    });
    return qv::modelapi::dialog::RunOptionsDialog(module, d, t, templateId, owner, record);
  }

  static qv::platform::WindowHandle Item(qv::platform::WindowHandle d, int id) {
    return qv::platform::GetDlgItem(d, id);
  }
  static std::u16string Text(qv::platform::WindowHandle d, int id) { return qv::platform::GetWindowText(Item(d, id)); }
  static int Pos(qv::platform::WindowHandle d, int id) { return qv::platform::uitest::ReadState(Item(d, id)).position; }
  static bool Checked(qv::platform::WindowHandle d, int id) { return qv::platform::IsDlgButtonChecked(d, id) != 0; }
  static bool On(qv::platform::WindowHandle d, int id) { return qv::platform::IsWindowEnabled(Item(d, id)); }
  static bool Visible(qv::platform::WindowHandle d, int id) {
    return qv::platform::uitest::ReadState(Item(d, id)).visible;
  }

  // Each test reads the UI language and SetupMode from a registry of its own.
  qv::platform::ScopedMachineRoot root;
  qv::platform::WindowHandle owner = nullptr;
};

}  // namespace qvtest
