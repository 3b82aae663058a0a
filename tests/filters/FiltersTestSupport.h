// Helpers of the catalogue and chain tests: a private data folder, fixture files, and a
// recorder of notifications.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZRCameraHelper.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/testing/LogCapture.h"
#include "kit/testing/TempDataDir.h"

namespace filtertest {

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Every notification of one name, with its object when that is a JSON value.
class Recorder {
 public:
  explicit Recorder(const std::string& name)
      : token_(kit::NotificationCenter::defaultCenter().addObserver(name, [this](const kit::Notification& n) {
          if (auto* v = std::any_cast<kit::Value>(&n.object))
            objects.push_back(*v);
          else
            objects.push_back(nullptr);
        })) {}
  std::size_t count() const { return objects.size(); }
  std::vector<kit::Value> objects;

 private:
  std::shared_ptr<kit::NotificationObserver> token_;
};

using kit::test::LogCapture;

// A fresh data folder and user defaults; the shared catalogues are dropped before and after.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::make_unique<kit::test::TempDataDir>();
    kit::UserDefaults::resetStandardForTesting();
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    ZRCameraHelper::setLocalizedLanguageKeyForTesting("en");
  }
  void TearDown() override {
    ZRFilterDataSource::setSharedInstanceForTesting(nullptr);
    ZRCollageDataSource::setSharedInstanceForTesting(nullptr);
    ZRCameraHelper::setLocalizedLanguageKeyForTesting("");
    data_.reset();
    kit::UserDefaults::resetStandardForTesting();
  }
  std::filesystem::path fixture(const std::string& name, const std::string& text) {
    auto p = data_->path() / "fixtures" / name;
    writeFile(p, text);
    return p;
  }
  // A store over a fixture catalogue, made the shared one.
  std::shared_ptr<ZRFilterDataSource> store(const std::string& catalogueJson) {
    auto s = std::make_shared<ZRFilterDataSource>(fixture("FilterGroup.json", catalogueJson));
    ZRFilterDataSource::setSharedInstanceForTesting(s);
    return s;
  }
  kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }
  std::filesystem::path dataDir() const { return data_->path(); }

 private:
  std::unique_ptr<kit::test::TempDataDir> data_;
};

// Identifiers of a list of catalogue items; "|" for the separator.
inline std::vector<std::string> ids(const ZRFilterDataSource::ItemList& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    auto f = std::dynamic_pointer_cast<ZRFilter>(i);
    out.push_back(f ? f->identifier() : "|");
  }
  return out;
}
inline std::vector<std::string> ids(const ZRFilterDataSource::FilterList& items) {
  std::vector<std::string> out;
  for (const auto& f : items) out.push_back(f->identifier());
  return out;
}

// Rows of a ZRFilterDataSourceChangedNotification object.
inline std::vector<int> rows(const kit::Value& object) {
  std::vector<int> out;
  for (const auto& ip : object.at("items")) {
    EXPECT_EQ(ip.at("section").get<int>(), 0);
    out.push_back(ip.at("row").get<int>());
  }
  return out;
}

}  // namespace filtertest
