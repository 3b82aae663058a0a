/*
 * Checks that versionString returns exactly 1.0.0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kit/Version.h"

TEST(Version, IsDotted) { EXPECT_EQ(std::strcmp(kit::versionString(), "1.0.0"), 0); }
