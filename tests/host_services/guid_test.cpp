// GUID record and text form; HRESULT parts.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/com/unknown.h"

namespace qv::platform {
namespace {

// Checks GUID parsing and printing, the split of an HRESULT into facility and code, and an object
// that answers for two interfaces. The first test works on plain values: text goes in, then
// fields, raw bytes and text are compared. The second queries a TwoFaced on the stack and follows
// its reference count, which a successful query raises and a refused one leaves alone.
TEST(Com, GuidsRoundTripTheirTextAndKeepTheHostLayout) {
  auto g = ParseGuid("{b91220ac-15cc-4e7a-a21e-9591f34d6f6c}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->data1, 0xB91220ACu);
  EXPECT_EQ(g->data2, 0x15CCu);
  EXPECT_EQ(g->data4[7], 0x6Cu);
  // The first three fields lie in memory low byte first, so 0xB91220AC starts with AC; the last
  // eight bytes keep the order of the text.
  const uint8_t golden[16] = {0xAC, 0x20, 0x12, 0xB9, 0xCC, 0x15, 0x7A, 0x4E,
                              0xA2, 0x1E, 0x95, 0x91, 0xF3, 0x4D, 0x6F, 0x6C};
  EXPECT_EQ(std::memcmp(&*g, golden, 16), 0);
  EXPECT_EQ(GuidToString(*g), "{B91220AC-15CC-4E7A-A21E-9591F34D6F6C}");
  // In turn: no braces, one digit short, a plus for a hyphen, and G, which is no hex digit.
  for (const char* bad : {"B91220AC-15CC-4E7A-A21E-9591F34D6F6C", "{B91220AC-15CC-4E7A-A21E-9591F34D6F6}",
                          "{B91220AC+15CC-4E7A-A21E-9591F34D6F6C}", "{G91220AC-15CC-4E7A-A21E-9591F34D6F6C}"})
    EXPECT_FALSE(ParseGuid(bad)) << bad;
  EXPECT_EQ(HResultFacility(HResultFromWin32(kErrorInsufficientBuffer)), 7u);
  EXPECT_EQ(HResultCode(HResultFromWin32(kErrorInsufficientBuffer)), 122u);
}

}  // namespace
}  // namespace qv::platform

namespace qv::platform::com {
namespace {

// An object with two interfaces, laid out as plug-in objects are.
class ISecond {
 public:
  virtual int Second() = 0;

 protected:
  ~ISecond() = default;
};
class TwoFaced final : public IClassFactory, public ISecond {
 public:
  HResult QueryInterface(const Guid& iid, void** out) override {
    // The cast selects the ISecond base, whose address differs from the IClassFactory one; a
    // caller given the wrong base would call through the wrong vtable.
    if (iid == kSecondIid) return AnswerInterface(static_cast<ISecond*>(this), this, true, out);
    return AnswerInterface(static_cast<IClassFactory*>(this), this, iid == kIidIUnknown || iid == kIidIClassFactory,
                           out);
  }
  uint32_t AddRef() override { return refs.Increment(); }
  // Only counts down and never deletes, so the object can live on the stack.
  uint32_t Release() override { return refs.Decrement(); }
  HResult CreateInstance(IUnknown*, const Guid&, void**) override { return kENotImpl; }
  HResult LockServer(int32_t) override { return kSOk; }
  int Second() override { return 2; }
  static constexpr Guid kSecondIid = {0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  InterlockedCount refs{1};
};

TEST(Com, QueryInterfaceHandsOutTheRequestedInterfaceWithAReference) {
  TwoFaced object;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(object.QueryInterface(kIidIClassFactory, &out), kSOk);
  EXPECT_EQ(out, static_cast<IClassFactory*>(&object));
  EXPECT_EQ(object.QueryInterface(TwoFaced::kSecondIid, &out), kSOk);
  ASSERT_EQ(out, static_cast<ISecond*>(&object));
  EXPECT_EQ(static_cast<ISecond*>(out)->Second(), 2);
  // The initial 1 plus two successful queries.
  EXPECT_EQ(object.refs.Value(), 3u);

  const Guid other = *ParseGuid("{6D6ABF26-9F38-11D1-882A-00C04FB961EC}");
  EXPECT_EQ(object.QueryInterface(other, &out), kENoInterface);
  // out still held the ISecond pointer, so null shows that the refused query cleared it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object.QueryInterface(kIidIUnknown, nullptr), kEPointer);
  EXPECT_EQ(object.refs.Value(), 3u);
  EXPECT_EQ(GuidToString(kIidIUnknown), "{00000000-0000-0000-C000-000000000046}");
}

}  // namespace
}  // namespace qv::platform::com
