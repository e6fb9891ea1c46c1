// The family model table against the names each library gives its ids: the
// printer library's type bits and the communication library's model ids are
// columns of one row per model, so the two schemes cannot drift apart.
#include <gtest/gtest.h>

#include <set>

#include "bidi/model.h"
#include "family/models.h"
#include "printerlib/printer_type.h"

namespace {

TEST(FamilyModels, BothIdSchemesAreColumnsOfOneRow) {
  struct Case {
    const char* driver;
    uint32_t typeBit;
    qv::bidi::ModelId commId;
  } cases[] = {
      {"Velmora QV-1", qv::prn::kModelQV1, qv::bidi::kModelUnknown},
      {"Velmora QVR-2", qv::prn::kModelQVR2, qv::bidi::kModelQvr2},
      {"Velmora QVR max", qv::prn::kModelQVRmax, qv::bidi::kModelQvrMax},
      {"Velmora QVR-5", qv::prn::kModelQVR5, qv::bidi::kModelQvr5},
      {"Velmora QVR-5 Extra Colors ORGR", qv::prn::kModelQVR5SP, qv::bidi::kModelQvr5Orgr},
      {"Velmora QVR-5 Ink Server", qv::prn::kModelQVR5IS, qv::bidi::kModelQvr5InkServer},
      {"Velmora QVR900PB", qv::prn::kModelQVR900PB, qv::bidi::kModelUnknown},
      {"Velmora QVR650", qv::prn::kModelQVR650, qv::bidi::kModelUnknown},
      {"Velmora QVR-5e", qv::prn::kModelQVR5e, qv::bidi::kModelQvr5e},
      {"Velmora QVR-5e Extra Colors ORGR", qv::prn::kModelQVR5eSP, qv::bidi::kModelQvr5eOrgr},
      {"Velmora QVR800", qv::prn::kModelQVR800, qv::bidi::kModelQvr800},
  };
  ASSERT_EQ(std::size(cases), std::size(qv::family::kModels));
  std::set<uint32_t> bits;
  for (const Case& c : cases) {
    const qv::family::FamilyModel* m = qv::family::FindByDriverName(c.driver);
    ASSERT_NE(m, nullptr) << c.driver;
    EXPECT_EQ(m->printerTypeBit, c.typeBit) << c.driver;
    EXPECT_EQ(m->commModelId, c.commId) << c.driver;
    EXPECT_EQ(qv::prn::ModelBitOf(c.driver), c.typeBit) << c.driver;
    EXPECT_EQ(qv::bidi::DeviceModelFromDriverName(c.driver), std::string(m->deviceModel)) << c.driver;
    if (c.commId != qv::bidi::kModelUnknown) {
      EXPECT_EQ(qv::bidi::ModelDriverName(c.commId), c.driver);
      EXPECT_EQ(qv::bidi::ModelIdFromDeviceModel(m->deviceModel), c.commId) << c.driver;
    }
    bits.insert(c.typeBit);
  }
  EXPECT_EQ(bits.size(), std::size(cases));  // one bit a model
  // Models the communication library does not reach have no device model to find.
  EXPECT_EQ(qv::family::FindByDeviceModel(""), nullptr);
  EXPECT_EQ(qv::family::FindByCommModelId(0), nullptr);
}

}  // namespace
