// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Tests a dictionary of strings that is used through a handle and free functions. Each test
// creates its own dictionaries, fills them with freshly made string values, reads them back by
// key, count or visit, and releases the dictionaries last. The tests release no string value
// themselves, since setting an entry hands over both key and value. Visited pairs are copied into
// strings here, in visit order, so order and content can be checked by index.
std::vector<std::pair<std::string, std::string>> Entries(StatisticsDictionary d) {
  std::vector<std::pair<std::string, std::string>> out;
  StatisticsDictionaryVisit(d, [&](const char* k, const char* v) { out.emplace_back(k, v); });
  return out;
}

TEST(StatisticsDictionary, SameKeyReplacesTheValue) {
  StatisticsDictionary d = StatisticsDictionaryCreate();
  StatisticsDictionarySetValue(d, StringValueCreate("GFX0_model"), StringValueCreate("first"));
  // This key is a second object with the same text, so keys have to match by content and not by
  // pointer.
  StatisticsDictionarySetValue(d, StringValueCreate(std::string("GFX0_model")),
                               StringValueCreate("second"));
  EXPECT_EQ(StatisticsDictionaryGetCount(d), 1u);
  EXPECT_STREQ(StatisticsDictionaryGetValue(d, "GFX0_model"), "second");
  StatisticsDictionaryRelease(d);
}

// A null text is one that memory did not allow to be made.
TEST(StatisticsDictionary, AnEntryLostToMemoryMarksItFailed) {
  StatisticsDictionary d = StatisticsDictionaryCreate();
  StatisticsDictionarySetValue(d, StringValueCreate("GFX0_model"), StringValueCreate("kept"));
  EXPECT_FALSE(StatisticsDictionaryFailed(d));
  // A good key with a null value stores nothing, so the count stays at 1, yet the loss is
  // remembered in the failed mark.
  StatisticsDictionarySetValue(d, StringValueCreate("GFX1_model"), nullptr);
  EXPECT_TRUE(StatisticsDictionaryFailed(d));
  EXPECT_EQ(StatisticsDictionaryGetCount(d), 1u);
  StatisticsDictionary other = StatisticsDictionaryCreate();
  StatisticsDictionarySetValue(other, nullptr, StringValueCreate("value"));
  EXPECT_TRUE(StatisticsDictionaryFailed(other));
  StatisticsDictionary marked = StatisticsDictionaryCreate();
  StatisticsDictionaryMarkFailed(marked);
  EXPECT_TRUE(StatisticsDictionaryFailed(marked));
  // A null handle can be marked without effect and then reports no failure.
  StatisticsDictionaryMarkFailed(nullptr);
  EXPECT_FALSE(StatisticsDictionaryFailed(nullptr));
  for (StatisticsDictionary each : {d, other, marked}) StatisticsDictionaryRelease(each);
}

// The keys go in exactly reversed. Byte-wise, '0' (0x30) and '1' (0x31) come before '_' (0x5F), so
// both GFX0 keys and GFX1 precede GFX_RPR-log.
TEST(StatisticsDictionary, VisitsInByteWiseKeyOrder) {
  StatisticsDictionary d = StatisticsDictionaryCreate();
  for (const char* key : {"GFX_RPR-log", "GFX1_model", "GFX0_model", "GFX0_device-id"}) {
    StatisticsDictionarySetValue(d, StringValueCreate(key), StringValueCreate(key));
  }
  const auto entries = Entries(d);
  // Stops the test on a wrong count, because the lines below index four entries.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].first, "GFX0_device-id");
  EXPECT_EQ(entries[1].first, "GFX0_model");
  EXPECT_EQ(entries[2].first, "GFX1_model");
  EXPECT_EQ(entries[3].first, "GFX_RPR-log");
  EXPECT_EQ(StatisticsDictionaryGetValue(d, "GFX2_model"), nullptr);
  StatisticsDictionaryRelease(d);
}

TEST(StatisticsDictionary, OneStringValueAsKeyAndValueIsTakenOverOnce) {
  StatisticsDictionary d = StatisticsDictionaryCreate();
  StringValue both = StringValueCreate("GFX_self");
  // The same handle arrives twice, so releasing key and value separately would release one object
  // twice.
  StatisticsDictionarySetValue(d, both, both);
  EXPECT_STREQ(StatisticsDictionaryGetValue(d, "GFX_self"), "GFX_self");
  StatisticsDictionaryRelease(d);
}

TEST(StatisticsDictionary, TextEndsAtTheFirstZeroByte) {
  StatisticsDictionary d = StatisticsDictionaryCreate();
  // The explicit length of 5 carries the zero byte and "cd" into the string; a plain literal would
  // already end at "ab".
  StatisticsDictionarySetValue(d, StringValueCreate("k"),
                               StringValueCreate(std::string("ab\0cd", 5)));
  EXPECT_STREQ(StatisticsDictionaryGetValue(d, "k"), "ab");
  StatisticsDictionaryRelease(d);
}

TEST(StatisticsDictionary, NullArgumentsAreHarmless) {
  StatisticsDictionarySetValue(nullptr, StringValueCreate("k"), StringValueCreate("v"));
  StatisticsDictionary d = StatisticsDictionaryCreate();
  StatisticsDictionarySetValue(d, nullptr, StringValueCreate("v"));
  StatisticsDictionarySetValue(d, StringValueCreate("k"), nullptr);
  EXPECT_EQ(StatisticsDictionaryGetCount(d), 0u);
  EXPECT_EQ(StatisticsDictionaryGetCount(nullptr), 0u);
  EXPECT_EQ(StatisticsDictionaryGetValue(nullptr, "k"), nullptr);
  // The visitor fails the test if it is called even once.
  StatisticsDictionaryVisit(nullptr, [](const char*, const char*) { FAIL(); });
  StatisticsDictionaryRelease(d);
  StatisticsDictionaryRelease(nullptr);
}

}  // namespace
