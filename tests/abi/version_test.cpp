// SPDX-License-Identifier: MIT
// The shared library reports the release that the headers name: both come
// from project()'s version, and a stale or hand-edited one shows here.

#include <gtest/gtest.h>
#include <kestrel/platform.h>
#include <kestrel/version.h>

#include <string>

namespace {

TEST(Version, LoadedLibraryMatchesTheHeader) {
  ASSERT_NE(KestrelPlatformVersion(), nullptr);
  EXPECT_STREQ(KestrelPlatformVersion(), KESTREL_VERSION_STRING);
}

TEST(Version, StringIsMadeOfTheNumbers) {
  const std::string parts = std::to_string(KESTREL_VERSION_MAJOR) + "." +
                            std::to_string(KESTREL_VERSION_MINOR) + "." +
                            std::to_string(KESTREL_VERSION_PATCH);
  EXPECT_EQ(parts, KESTREL_VERSION_STRING);
}

}  // namespace
