// The QVR800 model interface's description: its record, tables and rules.
#pragma once

#include "QVR800Api.h"
#include "modelapi/model_description.h"
#include "modelapi/options_dialog.h"
#include "params/job_settings.h"

namespace qv::modelapi::qvr800 {

extern const ModelDescription kDescription;
// The options dialog: which controls each ink and method shows, the platens.
extern const dialog::OptionsDialogTables kDialogTables;

// Registers the interface's string tables under "QVR800Api.dll".
void RegisterStrings();

// The options record widened to the library's job settings (bBleedReduce
// inserted at 440 with its default).
img::JobSettings Widen(const QVR800Options& options);

}  // namespace qv::modelapi::qvr800
