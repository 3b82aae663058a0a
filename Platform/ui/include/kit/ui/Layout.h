// Constraint layout: constraints between view attributes, a builder, and the engine that
// solves them with the incremental solver and writes frames.
#pragma once

#include <memory>
#include <vector>

#include "kit/ui/Solver.h"
#include "kit/ui/View.h"

namespace kit {

enum class LayoutRelation { LessEqual, Equal, GreaterEqual };

// first.attr (relation) second.attr * multiplier + constant, at a priority.
class LayoutConstraint {
 public:
  ViewAttribute first;
  ViewAttribute second;  // view empty: a constant
  LayoutRelation relation = LayoutRelation::Equal;
  double multiplier = 1;
  double constant = 0;
  double priority = priority::required;
  std::weak_ptr<View> owner;  // the view that made it

  void setConstant(double c);
  void uninstall();
  bool isActive() const { return active_; }

 private:
  bool active_ = false;
  friend class View;
  friend class LayoutEngine;
  friend void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>&, const ViewPtr&);
};
using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

// What the builder accepts as a right-hand side.
struct LayoutTarget {
  enum class Kind { View, Attribute, Number, Size, Point, Insets } kind;
  std::weak_ptr<View> view;
  ViewAttribute attribute;
  double number = 0;
  Size size;
  Point point;
  EdgeInsets insets;
  LayoutTarget(const ViewPtr& v) : kind(Kind::View), view(v) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<View, T>>>
  LayoutTarget(const std::shared_ptr<T>& v) : kind(Kind::View), view(std::static_pointer_cast<View>(v)) {}
  LayoutTarget(const ViewAttribute& a) : kind(Kind::Attribute), attribute(a) {}
  LayoutTarget(double n) : kind(Kind::Number), number(n) {}
  LayoutTarget(int n) : kind(Kind::Number), number(n) {}
  LayoutTarget(Size s) : kind(Kind::Size), size(s) {}
  LayoutTarget(Point p) : kind(Kind::Point), point(p) {}
};

class ConstraintMaker;

// One statement of the builder: attributes, relation, target, modifiers.
class ConstraintDescription {
 public:
  ConstraintDescription& left() { return add(LayoutAttribute::Left); }
  ConstraintDescription& right() { return add(LayoutAttribute::Right); }
  ConstraintDescription& top() { return add(LayoutAttribute::Top); }
  ConstraintDescription& bottom() { return add(LayoutAttribute::Bottom); }
  ConstraintDescription& leading() { return add(LayoutAttribute::Left); }
  ConstraintDescription& trailing() { return add(LayoutAttribute::Right); }
  ConstraintDescription& width() { return add(LayoutAttribute::Width); }
  ConstraintDescription& height() { return add(LayoutAttribute::Height); }
  ConstraintDescription& centerX() { return add(LayoutAttribute::CenterX); }
  ConstraintDescription& centerY() { return add(LayoutAttribute::CenterY); }
  ConstraintDescription& center() { return add(LayoutAttribute::CenterX).add(LayoutAttribute::CenterY); }
  ConstraintDescription& size() { return add(LayoutAttribute::Width).add(LayoutAttribute::Height); }
  ConstraintDescription& edges() { return left().top().right().bottom(); }

  ConstraintDescription& equalTo(const LayoutTarget& t) { return relate(LayoutRelation::Equal, t); }
  ConstraintDescription& lessThanOrEqualTo(const LayoutTarget& t) { return relate(LayoutRelation::LessEqual, t); }
  ConstraintDescription& greaterThanOrEqualTo(const LayoutTarget& t) { return relate(LayoutRelation::GreaterEqual, t); }

  // Offset applies to every attribute (right/bottom insets as given, so offset(-10) on
  // right() moves 10 inwards); insets() takes the inward distances per edge.
  ConstraintDescription& offset(double d) {
    offset_ = d;
    sizeOffset_.reset();
    return *this;
  }
  ConstraintDescription& offset(Size s) {
    sizeOffset_ = s;
    return *this;
  }
  ConstraintDescription& insets(const EdgeInsets& e) {
    insets_ = e;
    return *this;
  }
  ConstraintDescription& inset(double d) {
    insets_ = EdgeInsets{d, d, d, d};
    return *this;
  }
  ConstraintDescription& multipliedBy(double m) {
    multiplier_ = m;
    return *this;
  }
  ConstraintDescription& dividedBy(double d) {
    multiplier_ = 1.0 / d;
    return *this;
  }
  ConstraintDescription& priority(double p) {
    priority_ = p;
    return *this;
  }
  ConstraintDescription& priorityRequired() { return priority(priority::required); }
  ConstraintDescription& priorityHigh() { return priority(priority::high); }
  ConstraintDescription& priorityMedium() { return priority(priority::medium); }
  ConstraintDescription& priorityLow() { return priority(priority::low); }

 private:
  friend class ConstraintMaker;
  ConstraintDescription& add(LayoutAttribute a) {
    attrs_.push_back(a);
    return *this;
  }
  ConstraintDescription& relate(LayoutRelation r, const LayoutTarget& t) {
    relation_ = r;
    target_ = std::make_unique<LayoutTarget>(t);
    return *this;
  }
  std::vector<LayoutAttribute> attrs_;
  LayoutRelation relation_ = LayoutRelation::Equal;
  std::unique_ptr<LayoutTarget> target_;
  double offset_ = 0;
  std::optional<Size> sizeOffset_;
  std::optional<EdgeInsets> insets_;
  double multiplier_ = 1;
  double priority_ = priority::required;
};

class ConstraintMaker {
 public:
  explicit ConstraintMaker(const ViewPtr& v) : view_(v) {}
  ConstraintDescription& left() { return next().left(); }
  ConstraintDescription& right() { return next().right(); }
  ConstraintDescription& top() { return next().top(); }
  ConstraintDescription& bottom() { return next().bottom(); }
  ConstraintDescription& leading() { return next().left(); }
  ConstraintDescription& trailing() { return next().right(); }
  ConstraintDescription& width() { return next().width(); }
  ConstraintDescription& height() { return next().height(); }
  ConstraintDescription& centerX() { return next().centerX(); }
  ConstraintDescription& centerY() { return next().centerY(); }
  ConstraintDescription& center() { return next().center(); }
  ConstraintDescription& size() { return next().size(); }
  ConstraintDescription& edges() { return next().edges(); }
  // Builds the constraints of every statement.
  std::vector<LayoutConstraintPtr> build() const;

 private:
  ConstraintDescription& next() {
    descs_.push_back(std::make_unique<ConstraintDescription>());
    return *descs_.back();
  }
  ViewPtr view_;
  std::vector<std::unique_ptr<ConstraintDescription>> descs_;
};

// Activates constraints made outside the builder.
void activateConstraints(const std::vector<LayoutConstraintPtr>& cs, const ViewPtr& owner);

// The engine: per layout root (the top-most view laid out), one solver kept across passes.
class LayoutEngine {
 public:
  // Solves the constraints below root and writes frames; calls layoutSubviews top-down.
  static void layout(View* root);
  // Bumped by any change that needs constraints re-collected.
  static void invalidateStructure();
  // How many unsatisfiable required constraints were dropped so far, each counted once (for tests/logs).
  static int droppedConstraintCount();
};

}  // namespace kit
