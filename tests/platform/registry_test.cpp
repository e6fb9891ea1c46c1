/*
 * Exercises a registry kept as a JSON store: values go in through the Set calls and come back
 * through Query, whose status tells a missing key, a missing value and a damaged store apart. The
 * fixture gives each test its own private root and registry, so nothing carries over between
 * tests. The last test writes the store file by hand instead.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/machine.h"

using namespace qv::platform;

namespace {

// Written in mixed case here, while the hand-written stores below spell the same key in lower
// case, the folded form.
constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR800 Tools";

class RegistryTest : public ::testing::Test {
 protected:
  // Declared before reg, so it is constructed first and destroyed last: the registry lives
  // entirely within the private root.
  ScopedMachineRoot root;
  Registry reg;
};

TEST_F(RegistryTest, ViewsAreSeparateAndMissingKeyDiffersFromMissingValue) {
  reg.SetDword(RegistryView::k32, kTools, "SetupMode", 2);
  RegistryValue v;
  ASSERT_EQ(reg.Query(RegistryView::k32, kTools, "SetupMode", &v), RegistryStatus::kOk);
  EXPECT_EQ(v.type, kRegDword);
  // A dword is stored as four bytes, lowest first.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(reg.Query(RegistryView::k64, kTools, "SetupMode", &v), RegistryStatus::kKeyMissing);
  EXPECT_EQ(reg.Query(RegistryView::k32, kTools, "SetupLangID", &v), RegistryStatus::kValueMissing);
  // Creating a key does not make its parent answer as a key: the parent path still reads as
  // missing.
  EXPECT_EQ(reg.Query(RegistryView::k32, "SOFTWARE\\Velmora", "SetupMode", &v), RegistryStatus::kKeyMissing);
  EXPECT_TRUE(reg.KeyExists(RegistryView::k32, kTools));
  EXPECT_FALSE(reg.KeyExists(RegistryView::k64, kTools));
}

TEST_F(RegistryTest, NamesFoldCaseAndSeparators) {
  reg.SetDword(RegistryView::k32, kTools, "SetupLangID", 17);
  RegistryValue v;
  // Differs from kTools in case, slash direction, a doubled separator and a trailing one; the
  // value name folds case too.
  EXPECT_EQ(reg.Query(RegistryView::k32, "software/velmora//qvr800 TOOLS\\", "setuplangid", &v), RegistryStatus::kOk);
  EXPECT_EQ(v.data[0], 17);
}

TEST_F(RegistryTest, ValuesKeepTheirExactSizeAndType) {
  // The length is not forced to fit the type: a dword of two bytes stays two bytes.
  reg.SetValue(RegistryView::k32, kTools, "Short", kRegDword, {1, 2});
  reg.SetValue(RegistryView::k32, kTools, "Empty", kRegBinary, {});
  reg.SetString(RegistryView::k32, kTools, "Text", "ab");
  RegistryValue v;
  ASSERT_EQ(reg.Query(RegistryView::k32, kTools, "Short", &v), RegistryStatus::kOk);
  EXPECT_EQ(v.data.size(), 2u);
  ASSERT_EQ(reg.Query(RegistryView::k32, kTools, "Empty", &v), RegistryStatus::kOk);
  EXPECT_EQ(v.type, kRegBinary);
  EXPECT_TRUE(v.data.empty());
  ASSERT_EQ(reg.Query(RegistryView::k32, kTools, "Text", &v), RegistryStatus::kOk);
  EXPECT_EQ(v.type, kRegSz);
  // UTF-16, low byte first, with the terminator counted: three units make six bytes.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
}

TEST_F(RegistryTest, DeletionAndEmptyKeys) {
  reg.SetDword(RegistryView::k32, kTools, "SetupMode", 1);
  reg.DeleteValue(RegistryView::k32, kTools, "SetupMode");
  // Removing the last value leaves its key in place. A null result pointer asks for the status
  // alone.
  EXPECT_EQ(reg.Query(RegistryView::k32, kTools, "SetupMode", nullptr), RegistryStatus::kValueMissing);
  reg.DeleteKey(RegistryView::k32, kTools);
  EXPECT_EQ(reg.Query(RegistryView::k32, kTools, "SetupMode", nullptr), RegistryStatus::kKeyMissing);
  reg.CreateKey(RegistryView::k64, kTools);
  EXPECT_EQ(reg.Query(RegistryView::k64, kTools, "SetupMode", nullptr), RegistryStatus::kValueMissing);
}

// A store that does not parse, or is not views of keys of values of the kinds
// read, is damaged whatever view or key is asked: queries say so, and the
// seeding calls throw without writing.
TEST_F(RegistryTest, DamagedStoreIsReportedNotThrownAndKeptAsItIs) {
  std::filesystem::create_directories(reg.storeFile().parent_path());
  // The faults move inwards: the text, the root, a view, a key, then a value's members. The fourth
  // text spoils only the 64 view, yet a query of the 32 view must report it. 4294967296 is 2^32,
  // one past the largest 32-bit type.
  const char* texts[] = {
      "{not json",
      "[]",
      R"({"32": 5})",
      R"({"64": {"other": 1}})",
      R"({"32": {"software\\velmora\\qvr800 tools": []}})",
      R"({"32": {"software\\velmora\\qvr800 tools": {"setupmode": {"type": "4", "data": "01000000"}}}})",
      R"({"32": {"software\\velmora\\qvr800 tools": {"setupmode": {"type": 4, "data": "0g"}}}})",
      R"({"32": {"software\\velmora\\qvr800 tools": {"setupmode": {"type": 4294967296, "data": ""}}}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the query reads it.
    std::ofstream(reg.storeFile(), std::ios::trunc) << text;
    EXPECT_EQ(reg.Query(RegistryView::k32, kTools, "SetupMode", nullptr), RegistryStatus::kStoreDamaged);
    EXPECT_FALSE(reg.KeyExists(RegistryView::k32, kTools));
    EXPECT_ANY_THROW(reg.CreateKey(RegistryView::k32, kTools));
    EXPECT_ANY_THROW(reg.SetDword(RegistryView::k64, kTools, "SetupMode", 1));
    std::ifstream in(reg.storeFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

}  // namespace
