/*
 * Tests ServiceSettings lookups: keys from the bundled resource file, a fallback for absent or
 * non-string keys, and a data-folder settings.json whose keys override the resource ones one by
 * one. reloadForTesting must be called after each change to that file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kit/services/Settings.h"
#include "kit/testing/TempDataDir.h"

using kit::ServiceSettings;

TEST(ServiceSettingsTest, ResourceFileHoldsTheServiceKeys) {
  kit::test::TempDataDir data;
  auto& settings = ServiceSettings::shared();
  settings.reloadForTesting();
  EXPECT_EQ(settings.string("statsKey").size(), 24u);
  EXPECT_EQ(settings.string("eventsKey").size(), 20u);
  EXPECT_EQ(settings.string("rateUrl").rfind("appstream://", 0), 0u);
  // An absent key gives the supplied fallback from string and a null from value.
  EXPECT_EQ(settings.string("no-such-key", "fallback"), "fallback");
  EXPECT_TRUE(settings.value("no-such-key").is_null());
}

TEST(ServiceSettingsTest, DataFolderCopyOverridesKeyByKey) {
  kit::test::TempDataDir data;
  auto& settings = ServiceSettings::shared();
  settings.reloadForTesting();
  const std::string statsKey = settings.string("statsKey");

  std::ofstream(data.path() / "settings.json") << R"({"adFeedURL": "http://127.0.0.1:8/feed", "count": 3})";
  settings.reloadForTesting();
  EXPECT_EQ(settings.string("adFeedURL"), "http://127.0.0.1:8/feed");
  EXPECT_EQ(settings.value("count"), 3);
  // string falls back when the stored value is not a string, here the number 3.
  EXPECT_EQ(settings.string("count", "not a string"), "not a string");
  EXPECT_EQ(settings.string("statsKey"), statsKey);  // untouched keys stay

  // A broken copy is ignored, not fatal.
  std::ofstream(data.path() / "settings.json") << "{ not json";
  settings.reloadForTesting();
  // The unparsable copy drops the earlier override as well, so adFeedURL is empty again.
  EXPECT_EQ(settings.string("adFeedURL"), "");
  EXPECT_EQ(settings.string("statsKey"), statsKey);
}
