// The QVR2 model interface's description: its option record, check, pass
// count and the two records of its image library's open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QVR2Api.h"
#include "modelapi/model_description.h"

namespace qv::modelapi::qvr2 {

extern const ModelDescription kDescription;

inline constexpr const char* kToolsKey = "SOFTWARE\\Velmora\\QVR-2 Tools";
inline constexpr size_t kAreaSize = 368;
inline constexpr size_t kWhiteSize = 76;
inline constexpr size_t kWhiteOffset = 20;
inline constexpr size_t kParamSize = 1324;
inline constexpr size_t kSystemOffset = 1248;

// 0 or the first failing code, in the check's step order.
int32_t CheckJobSettings(const QVR2Options& o);

// The passes of a job; inputs outside the table are held to its edges.
int32_t CalcPassCount(uint8_t machineMode, uint8_t resolution, uint8_t ink, uint8_t highlight, bool multiple,
                      bool divide, bool pause, bool special);

// The records of a checked record (the job's copy, machine mode 1).
// fileOutput: the job's session is a spooler session on the model's file port.
void MakePrintAreaParam(uint8_t (&out)[kAreaSize], const QVR2Options& o);
void MakeWhiteLayerParams(uint8_t (&out)[kWhiteSize], const QVR2Options& o);
void MakeSystemInfoBlock(uint8_t* out76, const QVR2Options& o, uint32_t ownVersion);
void MakeImgProcessParam(uint8_t (&out)[kParamSize], const QVR2Options& o, bool fileOutput, uint32_t ownVersion);

// True for a spooler session whose printer's port is the model's file port.
bool IsFileOutputSession(const prn::SendSession& session, const std::string& printerUtf8);

inline const uint8_t* Raw(const QVR2Options& o) { return reinterpret_cast<const uint8_t*>(&o); }
inline uint8_t* Raw(QVR2Options& o) { return reinterpret_cast<uint8_t*>(&o); }

}  // namespace qv::modelapi::qvr2
