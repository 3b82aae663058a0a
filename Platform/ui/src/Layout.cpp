/*
 * Turns declarative view constraints into linear solver constraints and writes the solved
 * positions back into view frames. ConstraintMaker::build expands each description into one
 * LayoutConstraint per attribute, and activateConstraints attaches them to an owner view; every
 * structural change bumps a global counter and marks views for layout. LayoutEngine::layout keeps
 * a solver in the root's LayoutVars and keys every solver constraint by (pointer, slot), so a pass
 * removes or re-adds only entries whose values changed. Each pass pins the root and frame-placed
 * views, adds intrinsic-size constraints, solves, writes frames parents first, then runs
 * layoutSubviews, for at most four iterations.
 */
#include "kit/ui/Layout.h"

#include "LayoutVars.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include <kit/Log.h>

namespace kit {

using namespace solver;

// Created on first use; later calls return the same object, so solver variables stay stable across
// passes.
View::LayoutVars& View::ensureLayoutVars() {
  if (!vars_) vars_ = std::make_unique<LayoutVars>();
  return *vars_;
}

namespace {
// Counts constraints dropped for conflicts; an entry adds to it once, and can add again only after
// the solver has accepted it.
std::atomic<int> gDropped{0};
// Incremented by invalidateStructure on every constraint or constant change.
std::atomic<unsigned long> gStructure{1};

// Maps an attribute to a linear expression over left, top, width and height. For example, CenterX
// of a view with left 10 and width 40 is 10 + 0.5·40 = 30. Attributes not listed give the constant
// 0.
Expression exprFor(View* v, LayoutAttribute a) {
  auto& lv = v->ensureLayoutVars();
  switch (a) {
    case LayoutAttribute::Left:
      return Expression(lv.left);
    case LayoutAttribute::Right:
      return Expression(lv.left) + Expression(lv.width);
    case LayoutAttribute::Top:
      return Expression(lv.top);
    case LayoutAttribute::Bottom:
      return Expression(lv.top) + Expression(lv.height);
    case LayoutAttribute::Width:
      return Expression(lv.width);
    case LayoutAttribute::Height:
      return Expression(lv.height);
    case LayoutAttribute::CenterX:
      return Expression(lv.left) + Expression(lv.width, 0.5);
    case LayoutAttribute::CenterY:
      return Expression(lv.top) + Expression(lv.height, 0.5);
    default:
      return Expression(0.0);
  }
}
}  // namespace

void LayoutEngine::invalidateStructure() { gStructure++; }
int LayoutEngine::droppedConstraintCount() { return gDropped; }

// The engine keys each solver entry by its constant, so the next pass sees the new value and
// replaces that entry.
void LayoutConstraint::setConstant(double c) {
  constant = c;
  LayoutEngine::invalidateStructure();
  if (auto v = first.view.lock()) v->setNeedsLayout();
}

void LayoutConstraint::uninstall() {
  // active_ makes repeated calls no-ops; removeAllConstraints clears it before clearing the list.
  if (!active_) return;
  active_ = false;
  if (auto o = owner.lock()) {
    // Matches by pointer identity and removes only the first match.
    auto& cs = o->constraints_;
    for (auto it = cs.begin(); it != cs.end(); ++it)
      if (it->get() == this) {
        cs.erase(it);
        break;
      }
    o->setNeedsLayout();
  }
  LayoutEngine::invalidateStructure();
}

// Emits one constraint per attribute in each description; a description without a target is
// skipped with a warning. Size, Point and Insets targets set only constants here, and the check
// after the switch binds them to the superview.
std::vector<LayoutConstraintPtr> ConstraintMaker::build() const {
  std::vector<LayoutConstraintPtr> out;
  View* parent = view_->superview();
  for (const auto& d : descs_) {
    if (!d->target_) {
      KLOG_WARN("layout: a constraint statement without a relation was ignored");
      continue;
    }
    const LayoutTarget& t = *d->target_;
    for (LayoutAttribute a : d->attrs_) {
      auto c = std::make_shared<LayoutConstraint>();
      c->first = {view_, a};
      c->relation = d->relation_;
      c->multiplier = d->multiplier_;
      c->priority = d->priority_;
      c->owner = view_;
      bool sizeAttr = a == LayoutAttribute::Width || a == LayoutAttribute::Height;
      switch (t.kind) {
        case LayoutTarget::Kind::View:
          c->second = {t.view, a};
          break;
        case LayoutTarget::Kind::Attribute:
          c->second = t.attribute;
          break;
        case LayoutTarget::Kind::Number:
          // Width or Height becomes an absolute constant with no second view; a position attribute
          // is an offset from the same attribute of the superview, and without a superview it is
          // left unbound.
          if (sizeAttr)
            c->constant = t.number;
          else if (parent) {
            c->second = {parent->self(), a};
            c->constant = t.number;
          }
          break;
        case LayoutTarget::Kind::Size:
          if (a == LayoutAttribute::Width)
            c->constant = t.size.width;
          else if (a == LayoutAttribute::Height)
            c->constant = t.size.height;
          break;
        case LayoutTarget::Kind::Point:
          if (parent) c->second = {parent->self(), a};
          // CenterX, Left and Right take point.x; every other attribute, Width included, takes
          // point.y.
          if (a == LayoutAttribute::CenterX || a == LayoutAttribute::Left || a == LayoutAttribute::Right)
            c->constant = t.point.x;
          else
            c->constant = t.point.y;
          break;
        case LayoutTarget::Kind::Insets:
          break;
      }
      // Only Size, Point and Insets targets reach the binding below; an expired View target or an
      // empty Attribute target stays unbound.
      if (c->second.view.expired() && !sizeAttr && t.kind != LayoutTarget::Kind::Number) {
        // Position against nothing: relative to the superview.
        if (parent && t.kind != LayoutTarget::Kind::View && t.kind != LayoutTarget::Kind::Attribute)
          c->second = {parent->self(), a};
      }
      // Insets move edges inward. With left 8 and right 12, Left gets +8, Right gets −12 and Width
      // gets −20.
      double add = d->offset_;
      if (d->insets_) {
        const EdgeInsets& e = *d->insets_;
        switch (a) {
          case LayoutAttribute::Left:
            add += e.left;
            break;
          case LayoutAttribute::Top:
            add += e.top;
            break;
          case LayoutAttribute::Right:
            add -= e.right;
            break;
          case LayoutAttribute::Bottom:
            add -= e.bottom;
            break;
          case LayoutAttribute::Width:
            add -= e.left + e.right;
            break;
          case LayoutAttribute::Height:
            add -= e.top + e.bottom;
            break;
          default:
            break;
        }
      }
      // A size offset replaces, not adds to, the offset and insets gathered above for Width and
      // Height.
      if (d->sizeOffset_) {
        if (a == LayoutAttribute::Width)
          add = d->sizeOffset_->width;
        else if (a == LayoutAttribute::Height)
          add = d->sizeOffset_->height;
      }
      // Adds to any constant already set; a Number target of 5 with offset 3 gives 8.
      c->constant += add;
      out.push_back(c);
    }
  }
  return out;
}

// Duplicates are not checked. The superview is also marked, since new constraints can move its
// other children.
void activateConstraints(const std::vector<LayoutConstraintPtr>& cs, const ViewPtr& owner) {
  for (auto& c : cs) {
    c->owner = owner;
    c->active_ = true;
    owner->constraints_.push_back(c);
  }
  owner->setNeedsLayout();
  if (owner->superview()) owner->superview()->setNeedsLayout();
  LayoutEngine::invalidateStructure();
}

std::vector<LayoutConstraintPtr> View::makeConstraints(const std::function<void(ConstraintMaker&)>& fn) {
  // Clearing this flag makes the engine solve this view's frame instead of pinning it to its
  // current frame.
  translatesAutoresizingMaskIntoConstraints = false;
  ConstraintMaker m(self());
  fn(m);
  auto cs = m.build();
  activateConstraints(cs, self());
  return cs;
}

std::vector<LayoutConstraintPtr> View::remakeConstraints(const std::function<void(ConstraintMaker&)>& fn) {
  // Existing constraints are cleared first, so only the new ones remain.
  removeAllConstraints();
  return makeConstraints(fn);
}

// A new constraint matching an existing one on first attribute, relation, second attribute and
// view, multiplier and priority only changes that one's constant; the rest are added. Two expired
// second views both lock to null and so compare equal.
std::vector<LayoutConstraintPtr> View::updateConstraints(const std::function<void(ConstraintMaker&)>& fn) {
  translatesAutoresizingMaskIntoConstraints = false;
  ConstraintMaker m(self());
  fn(m);
  std::vector<LayoutConstraintPtr> added;
  for (auto& c : m.build()) {
    bool found = false;
    for (auto& e : constraints_) {
      if (e->first.attribute == c->first.attribute && e->relation == c->relation &&
          e->second.attribute == c->second.attribute && e->second.view.lock() == c->second.view.lock() &&
          e->multiplier == c->multiplier && e->priority == c->priority) {
        e->setConstant(c->constant);
        found = true;
        break;
      }
    }
    if (!found) added.push_back(c);
  }
  activateConstraints(added, self());
  return added;
}

void View::removeAllConstraints() {
  // Clearing active_ makes a later uninstall on these constraints return early.
  for (auto& c : constraints_) c->active_ = false;
  constraints_.clear();
  setNeedsLayout();
  LayoutEngine::invalidateStructure();
}

// ---------------------------------------------------------------------------------------
// Engine

namespace {

// One solving pass over the root's persistent LayoutVars. Entries persist between passes; seen
// marks the ones wanted this pass, and failed and removed decide whether to rebuild or retry.
struct Pass {
  View* root;
  View::LayoutVars* state;
  bool changed = false;

  // Adds or refreshes one solver constraint under key; value/value2 detect changes.
  void want(const void* key, int slot, const std::shared_ptr<const void>& owner, double value, double value2,
            const std::function<Constraint()>& make) {
    // A different owner under the same key means a reused address, so the entry is replaced even
    // if its values match.
    auto k = std::make_pair(key, slot);
    auto it = state->entries.find(k);
    if (it != state->entries.end()) {
      auto& e = it->second;
      bool stale = e.owner.lock() != owner;
      if (!stale && e.value == value && e.value2 == value2) {
        e.seen = true;
        return;
      }
      drop(e);
      state->entries.erase(it);
    }
    View::LayoutVars::Entry e;
    e.owner = owner;
    e.value = value;
    e.value2 = value2;
    e.seen = true;
    e.constraint = make();
    // seq records age; rebuild and retry add older entries first, so newer conflicting ones are
    // dropped.
    e.seq = ++state->seq;
    try {
      state->solver->addConstraint(e.constraint);
    } catch (const UnsatisfiableConstraint&) {
      // It may conflict only with constraints about to be removed: rebuild after that.
      e.dropped = true;
      failed = true;
    }
    state->entries.emplace(k, std::move(e));
    changed = true;
  }

  // A fresh solver with every wanted constraint, oldest first; what conflicts with older ones is
  // dropped and reported once. After a refusal it starts over without the refused ones, so the
  // solver kept for later passes never had to refuse.
  void rebuildIfNeeded() {
    // Each round builds a fresh solver; any refusal marks that entry and starts over. Every round
    // that continues drops one more entry, so the loop stops within the entry count.
    if (!failed) return;
    std::vector<View::LayoutVars::Entry*> order;
    for (auto& [k, e] : state->entries) {
      e.dropped = false;
      order.push_back(&e);
    }
    std::sort(order.begin(), order.end(), olderFirst);
    for (bool refused = true; refused;) {
      refused = false;
      state->solver = std::make_unique<Solver>();
      for (auto* e : order) {
        if (e->dropped) continue;
        try {
          state->solver->addConstraint(e->constraint);
        } catch (const UnsatisfiableConstraint&) {
          e->dropped = true;
          refused = true;
          if (!e->reported) {
            e->reported = true;
            gDropped++;
            KLOG_WARN("layout: dropped a required constraint that conflicts with others");
          }
        }
      }
    }
    // Accepted entries clear reported so a later conflict is counted and logged again.
    for (auto* e : order)
      if (!e->dropped) e->reported = false;
  }

  // A removal may have ended the conflict that dropped a constraint: offer it again (a refusal
  // leaves the solver as it was).
  void retryDropped() {
    // Skipped when a rebuild is pending, since rebuild re-offers everything anyway.
    if (failed || !removed) return;
    std::vector<View::LayoutVars::Entry*> dropped;
    for (auto& [k, e] : state->entries)
      if (e.dropped) dropped.push_back(&e);
    std::sort(dropped.begin(), dropped.end(), olderFirst);
    for (auto* e : dropped) {
      try {
        state->solver->addConstraint(e->constraint);
        e->dropped = false;
        e->reported = false;
      } catch (const UnsatisfiableConstraint&) {
      }
    }
  }

  static bool olderFirst(const View::LayoutVars::Entry* a, const View::LayoutVars::Entry* b) { return a->seq < b->seq; }

  bool failed = false;   // the solver needs a rebuild
  bool removed = false;  // a constraint left the solver

  void drop(View::LayoutVars::Entry& e) {
    // Skipped if a rebuild is pending or the constraint is not in the solver; a dropped entry was
    // never added.
    if (failed || e.dropped || !state->solver->hasConstraint(e.constraint)) return;
    try {
      state->solver->removeConstraint(e.constraint);
      removed = true;
    } catch (const std::exception&) {
      failed = true;  // rebuilt below
    }
  }
};

}  // namespace

void LayoutEngine::layout(View* root) {
  if (!root) return;
  // Repeats while layoutSubviews still runs somewhere, since it may change frames or constraints;
  // at most four iterations.
  for (int iteration = 0; iteration < 4; ++iteration) {
    // 1. Collect constraints whose views lie under root.
    std::vector<LayoutConstraintPtr> cs;
    std::set<View*> involved;
    std::function<void(View*)> collect = [&](View* v) {
      for (auto& c : v->installedConstraints()) {
        auto a = c->first.view.lock();
        auto b = c->second.view.lock();
        // A constraint counts only if its first view is under root and its second is absent or
        // under root. Ancestor chains of both views are added so their frames are pinned or
        // solved.
        if (!a || !a->isDescendantOf(root)) continue;
        if (b && !b->isDescendantOf(root)) continue;
        cs.push_back(c);
        for (View* p = a.get(); p; p = p->superview()) involved.insert(p);
        for (View* p = b.get(); p; p = p->superview()) involved.insert(p);
      }
      for (auto& s : v->subviews()) collect(s.get());
    };
    collect(root);

    bool framesWritten = false;
    if (!cs.empty()) {
      auto& state = root->ensureLayoutVars();
      // The solver lives in the root's vars, so it is reused by later layouts of the same root.
      if (!state.solver) state.solver = std::make_unique<Solver>();
      // Whatever stays unseen after this pass is removed below.
      for (auto& [k, e] : state.entries) e.seen = false;
      Pass pass{root, &state};

      // Root and frame-placed views are pinned to their frames.
      for (View* v : involved) {
        auto owner = std::static_pointer_cast<const void>(v->self());
        auto& lv = v->ensureLayoutVars();
        // The root sits at (0, 0) with its bounds size; bounds 320×480 gives width == 320, and a
        // later 375 changes the value and replaces that entry.
        if (v == root) {
          Size s = v->bounds().size;
          pass.want(v, 0, owner, 0, 0, [&] { return Expression(lv.left) == Expression(0.0); });
          pass.want(v, 1, owner, 0, 0, [&] { return Expression(lv.top) == Expression(0.0); });
          pass.want(v, 2, owner, s.width, 0, [&] { return Expression(lv.width) == Expression(s.width); });
          pass.want(v, 3, owner, s.height, 0, [&] { return Expression(lv.height) == Expression(s.height); });
          continue;
        }
        View* p = v->superview();
        auto& pv = p->ensureLayoutVars();
        if (v->translatesAutoresizingMaskIntoConstraints) {
          Rect f = v->frame();
          // Offsets are measured against the parent's bounds origin; frame x 50 in a parent with
          // bounds x 10 gives left = parent.left + 40.
          double ox = f.x() - p->bounds().x(), oy = f.y() - p->bounds().y();
          pass.want(v, 0, owner, ox, 0, [&] { return Expression(lv.left) == Expression(pv.left) + Expression(ox); });
          pass.want(v, 1, owner, oy, 0, [&] { return Expression(lv.top) == Expression(pv.top) + Expression(oy); });
          pass.want(v, 2, owner, f.width(), 0, [&] { return Expression(lv.width) == Expression(f.width()); });
          pass.want(v, 3, owner, f.height(), 0, [&] { return Expression(lv.height) == Expression(f.height()); });
        } else {
          // Sizes never go negative; intrinsic sizes hug and resist.
          pass.want(v, 4, owner, 0, 0, [&] { return Expression(lv.width) >= Expression(0.0); });
          pass.want(v, 5, owner, 0, 0, [&] { return Expression(lv.height) >= Expression(0.0); });
          // A negative intrinsic dimension adds no hugging or resistance on that axis. Priorities
          // are capped at 999, so these never become required, and passing them as value2 makes a
          // priority change replace the entry.
          Size is = v->intrinsicContentSize();
          if (is.width >= 0) {
            double hug = v->contentHuggingPriority[0], res = v->compressionResistancePriority[0];
            pass.want(v, 6, owner, is.width, hug, [&] {
              return Constraint(Expression(lv.width) - Expression(is.width), Relation::LessEqual,
                                strength::fromPriority(std::min(hug, 999.0)));
            });
            pass.want(v, 7, owner, is.width, res, [&] {
              return Constraint(Expression(lv.width) - Expression(is.width), Relation::GreaterEqual,
                                strength::fromPriority(std::min(res, 999.0)));
            });
          }
          if (is.height >= 0) {
            double hug = v->contentHuggingPriority[1], res = v->compressionResistancePriority[1];
            pass.want(v, 8, owner, is.height, hug, [&] {
              return Constraint(Expression(lv.height) - Expression(is.height), Relation::LessEqual,
                                strength::fromPriority(std::min(hug, 999.0)));
            });
            pass.want(v, 9, owner, is.height, res, [&] {
              return Constraint(Expression(lv.height) - Expression(is.height), Relation::GreaterEqual,
                                strength::fromPriority(std::min(res, 999.0)));
            });
          }
        }
      }
      for (const LayoutConstraintPtr& cp : cs) {
        LayoutConstraint* c = cp.get();
        auto a = c->first.view.lock();
        auto b = c->second.view.lock();
        // The constraint's own identity: a new constraint at a freed one's address is new.
        std::shared_ptr<const void> owner = cp;
        double mult = c->multiplier, k = c->constant, pr = c->priority;
        // value2 packs multiplier and priority: multiplier 1 with priority 750 gives 10750, so a
        // change in constant, multiplier or priority re-creates the entry.
        pass.want(c, 0, owner, k, mult * 1e4 + pr, [&] {
          Expression lhs = exprFor(a.get(), c->first.attribute);
          // Without a second view the constraint is absolute; width == 100 becomes width − 100 ==
          // 0.
          Expression rhs = b ? exprFor(b.get(), c->second.attribute) * mult + Expression(k) : Expression(k);
          // Any relation other than Equal or LessEqual is treated as GreaterEqual.
          Relation r = c->relation == LayoutRelation::Equal       ? Relation::Equal
                       : c->relation == LayoutRelation::LessEqual ? Relation::LessEqual
                                                                  : Relation::GreaterEqual;
          return Constraint(lhs - rhs, r, strength::fromPriority(pr));
        });
      }
      // Remove what is no longer wanted.
      for (auto it = state.entries.begin(); it != state.entries.end();) {
        if (!it->second.seen) {
          pass.drop(it->second);
          it = state.entries.erase(it);
          pass.changed = true;
        } else {
          ++it;
        }
      }
      // Retry comes first because it does nothing when a rebuild is pending, and rebuild re-offers
      // every entry.
      pass.retryDropped();
      pass.rebuildIfNeeded();
      // Copies solved values into the variables read by the frame writer.
      state.solver->updateVariables();

      // 2. Write frames of constraint-placed views, parents first.
      std::function<void(View*)> write = [&](View* v) {
        // Every involved view got vars from ensureLayoutVars above, so layoutVars() is non-null
        // here.
        if (v != root && involved.count(v) && !v->translatesAutoresizingMaskIntoConstraints) {
          View* p = v->superview();
          auto& lv = *v->layoutVars();
          auto& pv = p->ensureLayoutVars();
          // Rounding to 1e-6 keeps tiny solver noise from counting as a frame change.
          auto r = [](double x) { return std::round(x * 1e6) / 1e6; };
          // Solver coordinates are absolute; left 130 under a parent at 100 with bounds x 0 gives
          // frame x 30.
          Rect f{r(lv.left.value() - pv.left.value() + p->bounds().x()),
                 r(lv.top.value() - pv.top.value() + p->bounds().y()), r(lv.width.value()), r(lv.height.value())};
          if (!(v->frame() == f)) {
            v->setFrame(f);
            framesWritten = true;
          }
        }
        // Walks a copy, so changes to the subview list during the walk do not break iteration.
        for (auto& s : std::vector<ViewPtr>(v->subviews())) write(s.get());
      };
      write(root);
      if (!pass.changed && !framesWritten && iteration > 0) {
        // Nothing moved: finish with layoutSubviews below.
      }
    }

    // 3. layoutSubviews, parents first.
    bool anyLayout = false;
    std::function<void(View*)> lay = [&](View* v) {
      if (v->needsLayout_) {
        // Cleared before the call, so layoutSubviews can set it again to ask for another
        // iteration.
        v->needsLayout_ = false;
        v->layoutSubviews();
        anyLayout = true;
      }
      for (auto& s : std::vector<ViewPtr>(v->subviews())) lay(s.get());
    };
    lay(root);
    // Stops once no view needed layoutSubviews in this iteration.
    if (!anyLayout) break;
    if (cs.empty() && !anyLayout) break;
  }
}

}  // namespace kit
