// The sheet both composers show: a bar with `compose-cancel`, the title and `compose-send`,
// the header fields, the body and the attachments as thumbnails with their names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <kit/UI.h>

namespace kit::share {

class ComposerView : public View {
 public:
  static constexpr double kBarHeight = 64, kFieldHeight = 44, kThumbSide = 120;

  explicit ComposerView(const std::string& title);
  void setFields(const std::vector<std::pair<std::string, std::string>>& fields);
  void setBody(const std::string& text);
  // A picture shown as a thumbnail (nullptr: a plain file tile) with its file name.
  void addAttachment(ImagePtr picture, const std::string& name);
  const std::shared_ptr<Button>& sendButton() const { return send_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
  void layoutSubviews() override;

 private:
  struct Field {
    std::shared_ptr<Label> name, value;
    ViewPtr line;
  };
  struct Tile {
    std::shared_ptr<ImageView> image;
    std::shared_ptr<Label> name;
  };
  ViewPtr bar_, barLine_;
  std::shared_ptr<Label> title_, body_;
  std::shared_ptr<Button> send_, cancel_;
  std::vector<Field> fields_;
  std::vector<Tile> tiles_;
};

}  // namespace kit::share
