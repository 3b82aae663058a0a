// Protocols of the shop's rows and of the manage screen's rows, and the hook through which a
// pack opens its shop page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/Color.h"
#include "kit/Image.h"
#include "kit/Value.h"

namespace kit {
class View;
class ViewController;
}  // namespace kit

class ZRShopItem {
 public:
  virtual ~ZRShopItem() = default;
  virtual kit::ImagePtr image() const = 0;
  virtual std::string title() const = 0;
  virtual std::string subTitle() const = 0;
  virtual std::string actionTitle() const = 0;
  virtual void onClickedAtViewController(const std::shared_ptr<kit::ViewController>& controller) = 0;
  // Optional: a badge picture over the row.
  virtual bool hasTagImage() const { return false; }
  virtual kit::ImagePtr tagImage() const { return nullptr; }
  // Optional: rows that put views of their own into the shop's cell (and take them out when
  // the cell is reused). The packs offer neither.
  virtual bool respondsToBindToCell() const { return false; }
  virtual void bindToCell(const std::shared_ptr<kit::View>& cell) {}
  virtual void unbindToCell(const std::shared_ptr<kit::View>& cell) {}
};

class ZRDeletableContent {
 public:
  virtual ~ZRDeletableContent() = default;
  virtual std::string title() const = 0;
  virtual kit::ImagePtr icon() const = 0;
  virtual kit::Color bgColor() const = 0;
};

class ZRFilterGroup;
class ZRCollageGroup;

// The shop's pack pages, pushed onto the root navigation stack. The shop sets these once it
// exists; until then a tapped pack only logs.
struct ZRShopNavigation {
  static std::function<void(std::shared_ptr<ZRFilterGroup>)>& openFilterGroup();
  static std::function<void(std::shared_ptr<ZRCollageGroup>)>& openCollageGroup();
};
