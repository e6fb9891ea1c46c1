// The classes of qvbidi_bindings, each defined in an environment by its function.
#pragma once

#include <napi.h>

#include "node/bidi/frame/frame.h"

namespace qv::node_bidi {

// The extern matters: a const at namespace scope is otherwise private to its file, and the
// definition in the class's source file would not be visible to others.
extern const ClassInfo kHostNameClass;
// Returns the constructor as a Node-API handle, which lives only as long as the caller's handle
// scope; keeping it longer takes a reference.
Napi::Function DefineHostName(Napi::Env env);

// The adjustment classes (their tables: adjustment_frame.h).
extern const ClassInfo kCarriageSpeedClass;
extern const ClassInfo kAlignmentClass;
extern const ClassInfo kFiringAdjustmentClass;
extern const ClassInfo kVRatingClass;
extern const ClassInfo kPlatenRollClass;
extern const ClassInfo kSerialNumberClass;
// The class table in humidify.cpp stores only this object's address, so building that table does
// not depend on initialization order between source files.
extern const ClassInfo kHumidifyClass;
extern const ClassInfo kCirculationScheduleClass;
Napi::Function DefineCarriageSpeed(Napi::Env env);
Napi::Function DefineAlignment(Napi::Env env);
Napi::Function DefineFiringAdjustment(Napi::Env env);
Napi::Function DefineVRating(Napi::Env env);
Napi::Function DefinePlatenRoll(Napi::Env env);
Napi::Function DefineSerialNumber(Napi::Env env);
// Builds the methods from the class's row table, so adding a method there needs no change to this
// declaration.
Napi::Function DefineHumidify(Napi::Env env);
Napi::Function DefineCirculationSchedule(Napi::Env env);

// Status, identifiers and settings.
extern const ClassInfo kLiveStatusClass;
Napi::Function DefineLiveStatus(Napi::Env env);
extern const ClassInfo kPrinterInformationClass;
Napi::Function DefinePrinterInformation(Napi::Env env);
extern const ClassInfo kIpAddressClass;
Napi::Function DefineIpAddress(Napi::Env env);
extern const ClassInfo kLocalTimeClass;
Napi::Function DefineLocalTime(Napi::Env env);
extern const ClassInfo kFirmwareVersionClass;
Napi::Function DefineFirmwareVersion(Napi::Env env);
extern const ClassInfo kLogClass;
Napi::Function DefineLog(Napi::Env env);

// The printer's host name field holds 32 bytes.
inline constexpr size_t kHostNameFieldSize = 32;

}  // namespace qv::node_bidi
