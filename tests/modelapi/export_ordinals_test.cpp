// The export lists of the five model interfaces in their published ordinal
// order. A caller that binds by ordinal gets the n-th name of the list, so a
// list kept in any other order hands it the wrong function.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dynlib.h"

namespace {

namespace qp = qv::platform;

// Ordinal n is element n-1.
const std::vector<std::string> kQvr800 = {
    "QVR800CalcOption",        "QVR800CalcOptionJson",
    "QVR800CheckOption",       "QVR800CheckOptionJson",
    "QVR800CheckStatus",       "QVR800ClosePrinter",
    "QVR800ConfigJson",        "QVR800ConfigOption",
    "QVR800ControlPrinter",    "QVR800EnumPrinters",
    "QVR800ExtractData",       "QVR800FiringAdjust",
    "QVR800GetCustom",         "QVR800GetLog",
    "QVR800GetNumber",         "QVR800GetOptionalEquipment",
    "QVR800GetStatus",         "QVR800MergeData",
    "QVR800ModifyDivide2",     "QVR800OpenPrinter",
    "QVR800OpenPrinterJson",   "QVR800PickLog",
    "QVR800PlatenAdjust",      "QVR800PlatenAdjust2",
    "QVR800PolyEData",         "QVR800PrintBitmap",
    "QVR800PrintData",         "QVR800PrintData_HKS",
    "QVR800PrintFile",         "QVR800PrintTime",
    "QVR800ProcessBitmap",     "QVR800ProcessImage",
    "QVR800ProcessImage_RGBA", "QVR800ResetFiringAdjust",
    "QVR800ResetPlatenAdjust", "QVR800ResetWhiteColorAdjust",
    "QVR800ReversalData",      "QVR800SeparateData",
    "QVR800StackData",         "QVR800StackData_ZRT",
    "QVR800VRating",           "QVR800ValidateOptionJson",
    "QVR800WhiteColorAdjust",
};
// Ordinals 1 to 38, and not in alphabetical order: QVRmaxPlatenAdjust2 is ordinal 19 and
// QVRmaxPlatenAdjust is 20, while kQvr800 holds the shorter name first. Sorting this list would
// swap the two and fail the ordered comparison, so a name must stand where its ordinal puts it.
const std::vector<std::string> kQvrmax = {
    "QVRmaxCalcOption",
    "QVRmaxCheckOption",
    "QVRmaxCheckStatus",
    "QVRmaxClosePrinter",
    "QVRmaxConfigOption",
    "QVRmaxControlPrinter",
    "QVRmaxEnumPrinters",
    "QVRmaxExtractData",
    "QVRmaxFiringAdjust",
    "QVRmaxGetCustom",
    "QVRmaxGetLog",
    "QVRmaxGetNumber",
    "QVRmaxGetOptionalEquipment",
    "QVRmaxGetStatus",
    "QVRmaxMergeData",
    "QVRmaxModifyDivide2",
    "QVRmaxOpenPrinter",
    "QVRmaxPickLog",
    "QVRmaxPlatenAdjust2",
    "QVRmaxPlatenAdjust",
    "QVRmaxPolyEData",
    "QVRmaxPrintBitmap",
    "QVRmaxPrintData",
    "QVRmaxPrintData_HKS",
    "QVRmaxPrintFile",
    "QVRmaxPrintTime",
    "QVRmaxProcessBitmap",
    "QVRmaxProcessImage",
    "QVRmaxProcessImage_RGBA",
    "QVRmaxResetFiringAdjust",
    "QVRmaxResetPlatenAdjust",
    "QVRmaxResetWhiteColorAdjust",
    "QVRmaxReversalData",
    "QVRmaxSeparateData",
    "QVRmaxStackData",
    "QVRmaxStackData_ZRT",
    "QVRmaxVRating",
    "QVRmaxWhiteColorAdjust",
};
// Ordinals 1 to 30. QVR5SPProcessImage_RGBA_SP at 26 has no counterpart in kQvr5, so the functions
// after it sit one ordinal higher here: ReversalData is 27 in this list and 26 in kQvr5.
const std::vector<std::string> kQvr5sp = {
    "QVR5SPCalcOption",        "QVR5SPCheckOption",
    "QVR5SPCheckStatus",       "QVR5SPClosePrinter",
    "QVR5SPConfigOption",      "QVR5SPControlPrinter",
    "QVR5SPEnumPrinters",      "QVR5SPExtractData",
    "QVR5SPGetCustom",         "QVR5SPGetLog",
    "QVR5SPGetNumber",         "QVR5SPGetStatus",
    "QVR5SPMergeData",         "QVR5SPModifyDivide2",
    "QVR5SPOpenPrinter",       "QVR5SPPickLog",
    "QVR5SPPolyEData",         "QVR5SPPrintBitmap",
    "QVR5SPPrintData",         "QVR5SPPrintData_HKS",
    "QVR5SPPrintFile",         "QVR5SPPrintTime",
    "QVR5SPProcessBitmap",     "QVR5SPProcessImage",
    "QVR5SPProcessImage_RGBA", "QVR5SPProcessImage_RGBA_SP",
    "QVR5SPReversalData",      "QVR5SPSeparateData",
    "QVR5SPStackData",         "QVR5SPStackData_ZRT",
};
// Ordinals 1 to 29. The first 25 functions match kQvr5sp place for place; after them the two lists
// differ by one.
const std::vector<std::string> kQvr5 = {
    "QVR5CalcOption",     "QVR5CheckOption",  "QVR5CheckStatus",   "QVR5ClosePrinter",  "QVR5ConfigOption",
    "QVR5ControlPrinter", "QVR5EnumPrinters", "QVR5ExtractData",   "QVR5GetCustom",     "QVR5GetLog",
    "QVR5GetNumber",      "QVR5GetStatus",    "QVR5MergeData",     "QVR5ModifyDivide2", "QVR5OpenPrinter",
    "QVR5PickLog",        "QVR5PolyEData",    "QVR5PrintBitmap",   "QVR5PrintData",     "QVR5PrintData_HKS",
    "QVR5PrintFile",      "QVR5PrintTime",    "QVR5ProcessBitmap", "QVR5ProcessImage",  "QVR5ProcessImage_RGBA",
    "QVR5ReversalData",   "QVR5SeparateData", "QVR5StackData",     "QVR5StackData_ZRT",
};
// Ordinals 1 to 27. Without CalcOption the list starts at CheckOption, which is 1 here and 2 in
// kQvr5. PrintTime is absent too, so from ProcessBitmap on the distance is two: 21 here, 23 in
// kQvr5.
const std::vector<std::string> kQvr2 = {
    "QVR2CheckOption",   "QVR2CheckStatus",   "QVR2ClosePrinter",      "QVR2ConfigOption",  "QVR2ControlPrinter",
    "QVR2EnumPrinters",  "QVR2ExtractData",   "QVR2GetCustom",         "QVR2GetLog",        "QVR2GetNumber",
    "QVR2GetStatus",     "QVR2MergeData",     "QVR2ModifyDivide2",     "QVR2OpenPrinter",   "QVR2PickLog",
    "QVR2PolyEData",     "QVR2PrintBitmap",   "QVR2PrintData",         "QVR2PrintData_HKS", "QVR2PrintFile",
    "QVR2ProcessBitmap", "QVR2ProcessImage",  "QVR2ProcessImage_RGBA", "QVR2ReversalData",  "QVR2SeparateData",
    "QVR2StackData",     "QVR2StackData_ZRT",
};

// One test parameter: a library and the names it has to export.
struct Deliverable {
  const char* path;
  // Points at one of the lists above, which live as long as the program, so copying the parameter
  // doesn't copy the names.
  const std::vector<std::string>* ordinals;
  bool ordered;  // false: the names are published without ordinals
};

class ExportOrdinals : public ::testing::TestWithParam<Deliverable> {};

// Checks the list of names first, then, for a library with ordinals, that each number leads to the
// same address as its name.
TEST_P(ExportOrdinals, EveryOrdinalNamesItsPublishedExport) {
  const Deliverable& d = GetParam();
  qp::ModuleHandle module = qp::LoadModule(std::string_view(d.path));
  // Stops here on a failed load, since the calls below need a module handle.
  ASSERT_NE(module, nullptr) << d.path;
  std::vector<std::string> list = qp::ModuleExportList(module);
  // A copy, because the unordered case sorts it and the shared list must keep its order.
  std::vector<std::string> expected = *d.ordinals;
  // Without published ordinals the order carries no meaning, so both sides are sorted and only the
  // set of names, duplicates included, has to agree.
  if (!d.ordered) {
    std::sort(list.begin(), list.end());
    std::sort(expected.begin(), expected.end());
  }
  // An EXPECT, so a mismatch is reported and the test still goes on to free the module.
  EXPECT_EQ(list, expected);
  if (d.ordered) {
    // Ordinals count from 1 and elements from 0, hence i + 1. This compares addresses; that the
    // names themselves are right is settled by the list comparison above.
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(qp::FindExportByOrdinal(module, uint32_t(i + 1)), qp::FindExport(module, expected[i].c_str()))
          << "ordinal " << i + 1;
  }
  qp::FreeModule(module);
}

// QVR800Api publishes its names without ordinals (callers bind by name).
INSTANTIATE_TEST_SUITE_P(Models, ExportOrdinals,
                         ::testing::Values(Deliverable{QV_QVR800_LIBRARY, &kQvr800, false},
                                           Deliverable{QV_QVRMAX_LIBRARY, &kQvrmax, true},
                                           Deliverable{QV_QVR5SP_LIBRARY, &kQvr5sp, true},
                                           Deliverable{QV_QVR5_LIBRARY, &kQvr5, true},
                                           Deliverable{QV_QVR2_LIBRARY, &kQvr2, true}));

}  // namespace
