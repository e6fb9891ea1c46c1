// The image-processing code table: one row a name, codes never positive, a
// meaning for every code, and a value shared by two names only where two parts
// report the same failure on purpose. Catches a new code that reuses a value
// by accident.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "imaging/codes.h"
#include "job/imgprcs_api.h"

namespace {

using namespace qv::img;

TEST(ImgCodes, OneRowANameAndNoAccidentalSharedValues) {
  std::set<std::string> names;
  std::map<int32_t, std::set<std::string>> byValue;
  for (const ImgCodeInfo& c : ImgCodeTable()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_LE(c.value, 0) << c.name;
    EXPECT_GT(std::string(c.meaning).size(), 3u) << c.name;
    byValue[c.value].insert(c.name);
  }
  const std::map<int32_t, std::set<std::string>> shared = {
      {-1, {"kErrPreviewPng", "kErrWriterNoOutput", "kJobJsonMalformed"}},
      {-65, {"kErrConverterFinish", "kErrConverterInvalid"}},
      {-69, {"kErrConverterInput", "kErrPipelineConverter"}},
      {-544, {"kErrFadeKey", "kErrTransKey"}},
      {-903, {"kErrLineOutside", "kErrLineGeometry"}},
  };
  for (const auto& [value, who] : byValue)
    if (who.size() > 1) {
      auto it = shared.find(value);
      EXPECT_TRUE(it != shared.end() && it->second == who) << "value " << value << " has several names";
    }
}

TEST(ImgCodes, TheExportedCallsReportCodesOfTheTable) {
  // The codes the C interface documents for its calls.
  const int32_t exported[] = {kErrCloseInvalid, kErrBandInvalid,   kErrBandHeader,   kErrEndPageInvalid,
                              kErrOpenFailed,   kErrTransNoWriter, kErrTransInvalid, kErrTransCloseInvalid};
  for (int32_t v : exported) {
    const ImgCodeInfo* c = FindImgCode(v);
    ASSERT_NE(c, nullptr) << v;
    EXPECT_EQ(c->value, v);
  }
  EXPECT_EQ(FindImgCode(12345), nullptr);
  EXPECT_STREQ(FindImgCode(-22)->name, "kErrBandHeader");
}

}  // namespace
