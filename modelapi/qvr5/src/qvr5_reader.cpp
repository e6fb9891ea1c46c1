// The QVR5 reader: the QVR-5 entries with four values a cell, and its record.
#include "qvr5/qvr5_reader.h"

#include "QVR5Api.h"
#include "qvr5sp/qvr5_readers.h"

namespace qv::modelapi::qvr5 {

namespace {

void Fill(const CTvpFile& f, uint8_t* bytes) { dtg5::FillReaderInfo(f, reinterpret_cast<QVR5ExtractDataInfo*>(bytes)); }

}  // namespace

constinit const TvpReaderModel kReaderModel = dtg5::MakeReaderModel(false, sizeof(QVR5ExtractDataInfo), Fill);

}  // namespace qv::modelapi::qvr5
