// Per-thread apartments: entering, re-entering, the other mode, leaving.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/apartment.h"

namespace {

namespace com = qv::platform::com;

// Walks one thread through entering, re-entering and leaving an apartment, while a second thread
// shows that this state is not shared.
TEST(ComApartment, EntriesAreCountedPerThread) {
  EXPECT_EQ(com::CoInitializeEx(nullptr, com::kCoinitApartmentThreaded), qv::platform::kSOk);
  EXPECT_EQ(com::CoInitializeEx(nullptr, com::kCoinitApartmentThreaded), qv::platform::kSFalse);
  EXPECT_EQ(com::CoInitializeEx(nullptr, com::kCoinitMultithreaded), qv::platform::kRpcEChangedMode);
  // The refused mode change added no entry, so three calls leave a count of 2 and two leaves are
  // owed.
  EXPECT_EQ(com::ApartmentEntries(), 2);
  // The new thread starts with no apartment, so it can choose the other mode while this thread
  // still holds two entries.
  std::thread([] {
    EXPECT_EQ(com::CurrentApartment(), com::Apartment::kNone);
    com::ScopedMultiThreadedApartment mta;
    EXPECT_EQ(com::CurrentApartment(), com::Apartment::kMultiThreaded);
  }).join();
  com::CoUninitialize();
  EXPECT_EQ(com::CurrentApartment(), com::Apartment::kSingleThreaded);
  com::CoUninitialize();
  EXPECT_EQ(com::CurrentApartment(), com::Apartment::kNone);
  com::CoUninitialize();  // one too many changes nothing
  EXPECT_EQ(com::ApartmentEntries(), 0);
  EXPECT_EQ(com::CoInitializeEx(nullptr, 7), qv::platform::kEInvalidArg);
}

}  // namespace
