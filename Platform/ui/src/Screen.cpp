/*
 * Implements screen controllers, a stacked navigation controller, a window that routes one touch
 * at a time to gesture recognizers and views, and the process-wide application object. Controllers
 * load their view lazily and move through a four-step appearance state, always driven as a begin
 * call followed by an end call. Modal presentation, navigation transitions and root changes on the
 * window each issue these pairs. NavigationController sends every stack change through one
 * transition routine, queues requests that arrive while a transition runs, and ignores interaction
 * events until that transition's completion runs. At touch-down, Window collects the recognizers
 * of the hit view and its ancestors, settles them in arbitrate() after every phase, and forwards
 * the touch to the hit view unless a recognizer cancelled it.
 */
#include "kit/ui/Screen.h"

#include <cairo.h>
#include <malloc.h>

#include <algorithm>

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/NotificationCenter.h>

#include "kit/ui/Controls.h"
#include "kit/ui/Layout.h"

namespace kit {

// ---------------------------------------------------------------------------------------
// ViewController

ViewController::ViewController() = default;
// The back-pointer is cleared only if the view still names this controller, so a view that setView
// handed to another controller keeps that controller's link.
ViewController::~ViewController() {
  if (view_ && view_->owningViewController() == this) view_->setOwningViewController(nullptr);
}

// If an overridden loadView leaves view_ null, a screen-sized plain view is made, so the returned
// reference is never empty. viewDidLoad runs once, after the ownership link is set.
const ViewPtr& ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) view_ = View::create({{0, 0}, Application::shared().screenSize()});
    view_->setOwningViewController(this);
    viewDidLoad();
  }
  return view_;
}

// Only the back-pointers change here; the view hierarchy is not touched and viewDidLoad is not
// called.
void ViewController::setView(ViewPtr v) {
  if (view_ && view_->owningViewController() == this) view_->setOwningViewController(nullptr);
  view_ = std::move(v);
  if (view_) view_->setOwningViewController(this);
}

// The default view is screen-sized and opaque white; NavigationController overrides this with a
// clipping view.
void ViewController::loadView() {
  view_ = View::create({{0, 0}, Application::shared().screenSize()});
  view_->setBackgroundColor(Color{1, 1, 1, 1});
}

// The item is created on first access from the current title; later title changes do not reach an
// item that already exists.
NavigationItem& ViewController::navigationItem() {
  if (!navItem_) navItem_ = std::make_unique<NavigationItem>(title);
  return *navItem_;
}

// Walks the whole parent chain, so a controller nested in another container below a navigation
// controller still finds it.
NavigationController* ViewController::navigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
  return nullptr;
}

void ViewController::addChildViewController(const ViewControllerPtr& c) {
  // Null and self are ignored. The child is detached from any earlier parent first, so adding it
  // twice to the same parent does not duplicate it; no appearance callbacks are sent.
  if (!c || c.get() == this) return;
  c->removeFromParentViewController();
  children_.push_back(c);
  c->parent_ = this;
}

void ViewController::removeFromParentViewController() {
  if (!parent_) return;
  // Keeps this controller alive while it is erased from the parent's list, which may hold the last
  // strong reference to it.
  auto keep = selfPtr();
  auto& v = parent_->children_;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& c) { return c.get() == this; }), v.end());
  parent_ = nullptr;
}

Responder* ViewController::nextResponder() const {
  // The chain continues from the controller to its view's superview; a view with no superview ends
  // the chain.
  if (view_ && view_->superview()) return view_->superview();
  return nullptr;
}

void ViewController::beginAppearance(bool appearing, bool animated) {
  if (appearing) {
    // Repeated begins in the same direction return early, so nested callers such as a navigation
    // controller forwarding to its top can overlap without duplicate callbacks. Example: Appeared,
    // then begin(false) gives Disappearing and viewWillDisappear; a second begin(false) does
    // nothing.
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    appearance_ = Appearance::Appearing;
    // Loads the view before viewWillAppear runs.
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
  }
}

// Completes whichever half is pending, using the lastAnimated_ value that callers set before
// beginning; with nothing pending it does nothing.
void ViewController::endAppearance() {
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(lastAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(lastAnimated_);
  }
}

// Modal presentation ---------------------------------------------------------------------

static ViewController* rootOf(ViewController* vc) {
  while (vc->parentViewController()) vc = vc->parentViewController();
  // Climbs to the controller with no parent; presentations are always hosted there.
  return vc;
}

void ViewController::presentViewController(const ViewControllerPtr& vc, bool animated,
                                           std::function<void()> completion) {
  if (!vc) return;
  ViewController* host = rootOf(this);
  // A child forwards to the root of its parent chain, so presenting from inside a navigation stack
  // is hosted by the container.
  if (host != this) return host->presentViewController(vc, animated, std::move(completion));
  // Only one presentation per host; a second one is refused with a warning.
  if (presented_) {
    KLOG_WARN("present: %s is already presenting a screen", className().c_str());
    return;
  }
  auto window = Application::shared().keyWindow();
  // Prefers the window this controller's view already sits in over the application's key window.
  if (view_ && view_->window()) window = std::static_pointer_cast<Window>(view_->window()->self());
  if (!window) {
    KLOG_WARN("present: no window");
    return;
  }
  presented_ = vc;
  vc->presenting_ = this;
  // Only full-screen and current-context styles make the host disappear; other styles leave the
  // host's appearance state as it is.
  bool covers = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen ||
                vc->modalPresentationStyle == ModalPresentationStyle::CurrentContext;
  Rect b = window->bounds();
  ViewPtr v = vc->view();
  // When animated, the view starts one screen-height lower; with bounds height 667 it starts at
  // y=667 and slides to 0.
  v->setFrame(animated ? b.offsetBy(0, b.height()) : b);
  window->addSubview(v);
  window->presentationAdded(vc.get());
  vc->lastAnimated_ = animated;
  host->lastAnimated_ = animated;
  // The host begins disappearing before the presented screen begins appearing, and finish ends
  // them in the same order.
  if (covers) host->beginAppearance(false, animated);
  vc->beginAppearance(true, animated);
  // The host may be gone by the end of the animation (its window replaced meanwhile).
  std::weak_ptr<ViewController> weakHost = host->selfPtr();
  // vc is held strongly so the presented controller survives until its appear callbacks finish.
  auto finish = [vc, weakHost, covers, completion](bool) {
    if (auto host = weakHost.lock(); host && covers) host->endAppearance();
    vc->endAppearance();
    if (completion) completion();
  };
  if (animated) {
    View::animate(
        NavigationController::kTransitionDuration, [&] { v->setFrame(b); }, finish);
  } else {
    finish(true);
  }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  if (!presented_) {
    // With nothing presented here, the call goes to the presenter, then to the parent. Dismiss can
    // therefore be called from the presented screen or from a child inside it; with neither, only
    // the completion runs.
    if (presenting_) return presenting_->dismissViewController(animated, std::move(completion));
    if (parent_) return parent_->dismissViewController(animated, std::move(completion));
    if (completion) completion();
    return;
  }
  ViewControllerPtr vc = presented_;
  // Screens presented on top of the one being dismissed are removed first without animation, so
  // only this one animates away.
  if (vc->presented_) {
    // Dismiss from the top down without animation first.
    vc->dismissViewController(false, nullptr);
  }
  ViewController* host = rootOf(this);
  bool covers = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen ||
                vc->modalPresentationStyle == ModalPresentationStyle::CurrentContext;
  vc->lastAnimated_ = animated;
  host->lastAnimated_ = animated;
  // This mirrors presentation: the presented screen begins disappearing before the host begins
  // reappearing.
  vc->beginAppearance(false, animated);
  if (covers) host->beginAppearance(true, animated);
  ViewController* self = this;
  // keepSelf keeps this controller alive until finish, which still writes to its presented_.
  auto keepSelf = selfPtr();
  auto finish = [vc, host, covers, completion, self, keepSelf](bool) {
    // The window's record is removed while the view is still in that window, before
    // removeFromSuperview detaches it.
    if (auto* w = vc->view()->window()) w->presentationRemoved(vc.get());
    vc->view()->removeFromSuperview();
    vc->endAppearance();
    if (covers) host->endAppearance();
    // presented_ is cleared only at the end, so a present call during the dismiss animation is
    // refused as already presenting.
    self->presented_.reset();
    vc->presenting_ = nullptr;
    if (completion) completion();
  };
  if (animated) {
    ViewPtr v = vc->view();
    Rect f = v->frame();
    View::animate(
        NavigationController::kTransitionDuration, [&] { v->setFrame(f.offsetBy(0, f.height())); }, finish);
  } else {
    finish(true);
  }
}

// ---------------------------------------------------------------------------------------
// NavigationController

NavigationController::NavigationController(ViewControllerPtr root) {
  // The root becomes both the only stack entry and a child; no appearance callbacks are sent.
  if (root) {
    stack_.push_back(root);
    root->parent_ = this;
    children_.push_back(root);
  }
}

void NavigationController::loadView() {
  view_ = View::create({{0, 0}, Application::shared().screenSize()});
  // Clips so that views slid partly outside the bounds during a transition stay hidden.
  view_->setClipsToBounds(true);
}

void NavigationController::viewDidLoad() {
  // The recognizer is owned through this controller's view, so its closures hold the controller
  // weakly to avoid an ownership cycle.
  std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(selfPtr());
  edgePan_ = std::make_shared<ScreenEdgePanGestureRecognizer>([weak](GestureRecognizer& g) {
    auto nav = weak.lock();
    if (!nav) return;
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    // A release past one third of the width pops: with width 375, a translation of more than 125
    // pops, and less leaves the stack unchanged.
    if (g.state() == GestureRecognizer::State::Ended &&
        pan.translationInView(nav->view_.get()).x > nav->view_->bounds().width() / 3)
      nav->popViewController(true);
  });
  edgePan_->shouldBegin = [weak](GestureRecognizer&) {
    auto nav = weak.lock();
    // Refused at the root, while a transition runs, or when interactive pop is turned off.
    return nav && nav->interactivePopEnabled && nav->stack_.size() > 1 && !nav->transitioning_;
  };
  view_->addGestureRecognizer(edgePan_);
  // Only the top screen's view is added to the container; screens below it get their views when
  // they become top.
  if (auto top = topViewController()) {
    ViewPtr v = top->view();
    v->setFrame(view_->bounds());
    view_->addSubview(v);
  }
}

// Forwards this controller's appearance only to the top screen; screens lower in the stack get
// none.
void NavigationController::viewWillAppear(bool animated) {
  if (auto top = topViewController()) {
    top->lastAnimated_ = animated;
    top->beginAppearance(true, animated);
  }
}
void NavigationController::viewDidAppear(bool animated) {
  if (auto top = topViewController()) top->endAppearance();
}
void NavigationController::viewWillDisappear(bool animated) {
  if (auto top = topViewController()) {
    top->lastAnimated_ = animated;
    top->beginAppearance(false, animated);
  }
}
void NavigationController::viewDidDisappear(bool animated) {
  if (auto top = topViewController()) top->endAppearance();
}

ViewControllerPtr NavigationController::visibleViewController() const {
  auto top = topViewController();
  // Looks only one presented level above the top screen, not further.
  if (top && top->presented_) return top->presented_;
  return top;
}

void NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
  if (!vc) return;
  // Requests made during a transition are replayed in order by finishQueued after it ends.
  if (transitioning_) {
    queue_.push_back([this, vc, animated] { pushViewController(vc, animated); });
    return;
  }
  // A controller already in the stack is refused rather than moved.
  if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
    KLOG_WARN("push: the screen is already on the stack");
    return;
  }
  auto s = stack_;
  s.push_back(vc);
  transition(std::move(s), NavigationOperation::Push, animated);
}

ViewControllerPtr NavigationController::popViewController(bool animated) {
  // The root is never popped. Null is returned both at the root and when the pop is queued, since
  // nothing has been popped yet.
  if (stack_.size() < 2) return nullptr;
  if (transitioning_) {
    queue_.push_back([this, animated] { popViewController(animated); });
    return nullptr;
  }
  auto top = stack_.back();
  auto s = stack_;
  s.pop_back();
  transition(std::move(s), NavigationOperation::Pop, animated);
  return top;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewController* vc, bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& p) { return p.get() == vc; });
  // Returns empty if vc is not in the stack or is already the top. Example: for stack [A,B,C],
  // popping to A returns [B,C] and leaves [A].
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
  if (transitioning_) {
    queue_.push_back([this, vc, animated] { popToViewController(vc, animated); });
    // The popped list is computed from the current stack even when the pop itself is deferred.
    return popped;
  }
  transition(std::vector<ViewControllerPtr>(stack_.begin(), it + 1), NavigationOperation::Pop, animated);
  return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewController(bool animated) {
  if (stack_.empty()) return {};
  // With a single-entry stack this returns an empty list.
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated) {
  if (transitioning_) {
    queue_.push_back([this, vcs, animated] { setViewControllers(vcs, animated); });
    return;
  }
  auto to = vcs.empty() ? nullptr : vcs.back();
  // Going back to a controller already in the stack animates as a pop, and a new top animates as a
  // push. Example: [A,B,C] to [A,B] is Pop; [A] to [A,D] is Push.
  bool wasThere = to && std::find(stack_.begin(), stack_.end(), to) != stack_.end();
  transition(std::move(vcs), wasThere ? NavigationOperation::Pop : NavigationOperation::Push, animated);
}

namespace {
// The context handed to a delegate's animator; completeTransition ignores repeat calls, so the
// finish closure runs at most once.
class NavTransitionContext : public TransitionContext {
 public:
  View* container = nullptr;
  ViewControllerPtr from, to;
  bool animated = true;
  std::function<void(bool)> done;
  bool completed = false;
  View* containerView() override { return container; }
  ViewControllerPtr fromViewController() override { return from; }
  ViewControllerPtr toViewController() override { return to; }
  // Only the incoming screen gets a final frame (the container bounds); any other controller gets
  // an empty rect.
  Rect finalFrameFor(const ViewController* vc) override { return vc == to.get() ? container->bounds() : Rect{}; }
  bool isAnimated() const override { return animated; }
  void completeTransition(bool did) override {
    if (completed) return;
    completed = true;
    if (done) done(did);
  }
};
}  // namespace

void NavigationController::transition(std::vector<ViewControllerPtr> newStack, NavigationOperation op, bool animated) {
  auto oldStack = stack_;
  ViewControllerPtr from = topViewController();
  ViewControllerPtr to = newStack.empty() ? nullptr : newStack.back();
  // The stack is replaced before any animation, so topViewController already reports the
  // destination during the transition; a cancelled transition restores oldStack in finish.
  stack_ = newStack;
  for (auto& vc : stack_) {
    // New entries are detached from any other parent and adopted as children.
    if (vc->parent_ != this) {
      vc->removeFromParentViewController();
      vc->parent_ = this;
      children_.push_back(vc);
    }
  }
  // Applies to a view not yet loaded, an unchanged top, or an empty stack: there is no animation
  // and no appearance callbacks. Controllers that left the stack are dropped, and a loaded
  // container gets the top view if it lacks it.
  if (!isViewLoaded() || from == to || !to) {
    // Not on screen yet (or nothing changes on top): only the bookkeeping.
    for (auto& vc : oldStack)
      if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) {
        if (vc->isViewLoaded()) vc->view_->removeFromSuperview();
        vc->removeFromParentViewController();
      }
    if (isViewLoaded() && to && to->view()->superview() != view_.get()) {
      to->view()->setFrame(view_->bounds());
      view_->addSubview(to->view());
    }
    return;
  }
  transitioning_ = true;
  // Paired with endIgnoringInteractionEvents on both exits of finish, so the ignore count balances
  // even when a controller is gone.
  Application::shared().beginIgnoringInteractionEvents();
  // Appearance callbacks go to the two screens only while the navigation controller itself is on
  // screen or appearing.
  bool visible = appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing;
  ViewPtr toView = to->view();
  Rect b = view_->bounds();
  toView->setFrame(b);
  // A push puts the new view above the old one; a pop inserts it below, so the outgoing view
  // slides off over it.
  if (op == NavigationOperation::Push)
    view_->addSubview(toView);
  else
    view_->insertSubviewBelow(toView, from->view().get());
  if (visible) {
    from->lastAnimated_ = animated;
    to->lastAnimated_ = animated;
    from->beginAppearance(false, animated);
    to->beginAppearance(true, animated);
  }
  auto del = delegate.lock();
  if (del) del->willShowViewController(*this, *to, animated);

  // The closure lives in the animation of the screens' views: it holds the controllers weakly
  // (the stack and children_ own them meanwhile), else a transition that never ends (the main
  // queue stopped before its timer) would keep the whole stack alive through its own views.
  std::weak_ptr<NavigationController> weakSelf = std::static_pointer_cast<NavigationController>(selfPtr());
  std::weak_ptr<ViewController> weakFrom = from, weakTo = to;
  std::vector<std::weak_ptr<ViewController>> weakOldStack(oldStack.begin(), oldStack.end());
  std::weak_ptr<NavigationControllerDelegate> weakDel = del;
  auto finish = [weakSelf, weakFrom, weakTo, weakOldStack, visible, animated, weakDel](bool completed) {
    auto self = weakSelf.lock();
    auto from = weakFrom.lock();
    auto to = weakTo.lock();
    // If any of the three is gone, only the transition flag, the queue and event handling are
    // restored; there is no stack cleanup and no callbacks.
    if (!self || !from || !to) {
      if (self) {
        self->transitioning_ = false;
        self->finishQueued();
      }
      Application::shared().endIgnoringInteractionEvents();
      return;
    }
    std::vector<ViewControllerPtr> oldStack;
    for (const auto& w : weakOldStack)
      if (auto vc = w.lock()) oldStack.push_back(std::move(vc));
    auto del = weakDel.lock();
    // Cancelled: the new top is sent a full disappear and the old top a full appear, which
    // resolves their half-finished states.
    if (!completed) {
      // Cancelled: back to the old stack.
      self->stack_ = oldStack;
      to->view()->removeFromSuperview();
      if (visible) {
        to->beginAppearance(false, animated);
        from->beginAppearance(true, animated);
        to->endAppearance();
        from->endAppearance();
      }
    } else {
      // The outgoing view loses any transform and offset an animator left on it, so a controller
      // pushed again later starts from the full bounds.
      from->view()->removeFromSuperview();
      from->view()->setTransform({});
      from->view()->setFrame(self->view_->bounds());
      if (visible) {
        from->endAppearance();
        to->endAppearance();
      }
      // Controllers no longer in the stack are removed. Example: popping [A,B,C] to [A] drops both
      // B and C, including B's view if loaded.
      for (auto& vc : oldStack)
        if (std::find(self->stack_.begin(), self->stack_.end(), vc) == self->stack_.end()) {
          if (vc->isViewLoaded()) vc->view_->removeFromSuperview();
          vc->removeFromParentViewController();
        }
      if (del) del->didShowViewController(*self, *to, animated);
    }
    self->transitioning_ = false;
    Application::shared().endIgnoringInteractionEvents();
    // Only one queued request runs here; a deferred request that starts its own transition resumes
    // the queue when that transition finishes.
    self->finishQueued();
  };

  std::shared_ptr<AnimatedTransitioning> animator;
  // A delegate's animator is used only for animated transitions, and only if the delegate returns
  // one.
  if (del && animated) animator = del->animationControllerFor(*this, op, *from, *to);
  if (animator) {
    auto ctx = std::make_shared<NavTransitionContext>();
    ctx->container = view_.get();
    ctx->from = from;
    ctx->to = to;
    ctx->animated = animated;
    ctx->done = finish;
    animator->animateTransition(ctx);
  } else if (animated) {
    ViewPtr fromView = from->view();
    double w = b.width();
    if (op == NavigationOperation::Push) {
      // Push with width 375: the new view starts at x=375 and moves to 0, while the old one ends
      // at x=-112.5.
      toView->setFrame(b.offsetBy(w, 0));
      View::animate(
          kTransitionDuration,
          [&] {
            toView->setFrame(b);
            fromView->setFrame(b.offsetBy(-w * 0.3, 0));
          },
          finish);
    } else {
      fromView->setFrame(b);
      // Pop mirrors the push: the incoming view starts at x=-112.5 and the outgoing one leaves to
      // x=375.
      toView->setFrame(b.offsetBy(-w * 0.3, 0));
      View::animate(
          kTransitionDuration,
          [&] {
            toView->setFrame(b);
            fromView->setFrame(b.offsetBy(w, 0));
          },
          finish);
    }
  } else {
    finish(true);
  }
}

void NavigationController::finishQueued() {
  if (queue_.empty() || transitioning_) return;
  // The entry is removed before it runs, because running it may queue further requests.
  auto next = queue_.front();
  queue_.erase(queue_.begin());
  next();
}

// ---------------------------------------------------------------------------------------
// Window

Window::Window(Rect frame) {
  setFrame(frame);
  setBackgroundColor(Color{0, 0, 0, 1});
}

Window::~Window() = default;

// On a key window, swapping roots sends the old root a full non-animated disappear and the new
// root a full appear. A window that is not key sends these only in makeKeyAndVisible.
void Window::setRootViewController(const ViewControllerPtr& vc) {
  if (root_ == vc) return;
  if (root_) {
    if (key_) {
      root_->beginAppearance(false, false);
      root_->endAppearance();
    }
    if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
  }
  root_ = vc;
  if (!vc) return;
  ViewPtr v = vc->view();
  v->setFrame(bounds());
  // Index 0 keeps the root view below any presented screens' views that were added to the window.
  insertSubview(v, 0);
  if (key_) {
    vc->lastAnimated_ = false;
    vc->beginAppearance(true, false);
    vc->endAppearance();
  }
}

void Window::makeKeyAndVisible() {
  // Repeat calls return early, so the root does not get a second appear pair.
  if (key_) return;
  key_ = true;
  Application::shared().setKeyWindow(std::static_pointer_cast<Window>(self()));
  if (root_) {
    root_->lastAnimated_ = false;
    root_->beginAppearance(true, false);
    root_->endAppearance();
  }
}

// Follows the presented chain from the root to the screen presented last.
ViewController* Window::topViewController() const {
  ViewController* vc = root_.get();
  while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
  return vc;
}

// Keeps raw pointers in presentation order; dismissal removes each entry before its view leaves
// the window.
void Window::presentationAdded(ViewController* vc) { presentations_.push_back(vc); }
void Window::presentationRemoved(ViewController* vc) {
  presentations_.erase(std::remove(presentations_.begin(), presentations_.end(), vc), presentations_.end());
}

ImagePtr Window::render(double scale) {
  layoutIfNeeded();
  // The pixel size is the bounds times scale, rounded: 375x667 at scale 2 gives 750x1334, and at
  // scale 3 gives 1125x2001.
  int w = static_cast<int>(std::lround(bounds().width() * scale));
  int h = static_cast<int>(std::lround(bounds().height() * scale));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  renderInto(cairo_image_surface_get_data(s), w, h, cairo_image_surface_get_stride(s), scale);
  cairo_surface_mark_dirty(s);
  ImagePtr img = imageFromCairoSurface(s, scale);
  cairo_surface_destroy(s);
  return img;
}

// Draws into a caller-owned ARGB32 buffer; the surface only wraps that memory, so destroying it
// leaves the buffer to the caller.
void Window::renderInto(unsigned char* data, int w, int h, int stride, double scale) {
  layoutIfNeeded();
  cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
  cairo_t* cr = cairo_create(s);
  // Clears the buffer to transparent first, so nothing from a previous frame shows through, then
  // returns to normal blending.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale, scale);
  layer().render(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  // Clears the dirty mark only after the window has been drawn.
  clearScreenDirty();
}

// Touches --------------------------------------------------------------------------------

void Window::touchDown(Point p) {
  // Only one touch is tracked: a new touch-down first ends the current sequence at its last
  // location.
  if (touching_) touchUp(touch_.windowLocation);
  // While a screen transition runs the whole touch sequence is dropped (no double taps).
  if (Application::shared().isIgnoringInteractionEvents()) return;
  dispatch(TouchPhase::Began, p);
}
void Window::touchMove(Point p) {
  if (touching_) dispatch(TouchPhase::Moved, p);
}
void Window::touchUp(Point p) {
  if (touching_) dispatch(TouchPhase::Ended, p);
}
void Window::touchCancel() {
  if (touching_) dispatch(TouchPhase::Cancelled, touch_.windowLocation);
}

static bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
  // Simultaneity is allowed if either recognizer's callback agrees.
  return (a.shouldRecognizeSimultaneously && a.shouldRecognizeSimultaneously(a, b)) ||
         (b.shouldRecognizeSimultaneously && b.shouldRecognizeSimultaneously(b, a));
}

// Repeats until a full pass changes nothing, because one recognizer failing can unblock another
// that requires that failure.
void Window::arbitrate() {
  bool progress = true;
  // True once the touch has ended or been cancelled, so required-to-fail recognizers that no
  // longer want to begin stop blocking.
  bool ended = !touching_;
  while (progress) {
    progress = false;
    // Iterates a copy so callbacks fired during the pass cannot invalidate the loop.
    for (auto& g : std::vector<GestureRecognizerPtr>(recognizers_)) {
      if (!g->wantsToBegin() || g->state() != GestureRecognizer::State::Possible) continue;
      bool blocked = false, mustFail = false;
      for (auto& w : g->failureRequirements()) {
        auto r = w.lock();
        // Requirements on recognizers that are gone, or not collected for this touch, are ignored.
        if (!r || std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end()) continue;
        auto st = r->state();
        if (st == GestureRecognizer::State::Possible) {
          if (ended && !r->wantsToBegin()) continue;  // the sequence is over: it can no longer recognise
          blocked = true;
        } else if (st == GestureRecognizer::State::Began || st == GestureRecognizer::State::Changed ||
                   st == GestureRecognizer::State::Ended) {
          // A required recognizer that began or ended means this one can never recognize.
          mustFail = true;
        }
      }
      if (mustFail) {
        g->setStateByArbiter(GestureRecognizer::State::Failed);
        progress = true;
        continue;
      }
      if (blocked) continue;
      if (g->shouldBegin && !g->shouldBegin(*g)) {
        g->setStateByArbiter(GestureRecognizer::State::Failed);
        progress = true;
        continue;
      }
      bool prevented = false;
      for (auto& o : recognizers_) {
        if (o == g) continue;
        // A recognizer that is active or has ended prevents this one unless the two are allowed to
        // run simultaneously.
        if ((o->isActive() || o->state() == GestureRecognizer::State::Ended) && !simultaneous(*g, *o)) prevented = true;
      }
      if (prevented) {
        g->setStateByArbiter(GestureRecognizer::State::Failed);
        progress = true;
        continue;
      }
      // A continuous recognizer goes to Began and a discrete one straight to Ended; any others
      // still possible that conflict with it then fail.
      g->setStateByArbiter(g->isContinuous() ? GestureRecognizer::State::Began : GestureRecognizer::State::Ended);
      for (auto& o : recognizers_) {
        if (o != g && o->state() == GestureRecognizer::State::Possible && !simultaneous(*g, *o))
          o->setStateByArbiter(GestureRecognizer::State::Failed);
      }
      // The view gets a single cancel per sequence; afterwards the flag stops all further touches
      // to it.
      if (g->cancelsTouchesInView && !touchCancelledForView_) {
        touchCancelledForView_ = true;
        if (auto v = touchView_.lock()) {
          Touch t = touch_;
          t.phase = TouchPhase::Cancelled;
          v->touchesCancelled({t});
        }
      }
      g->fire();
      // A continuous recognizer that wins only after the touch has ended fires twice, as Began and
      // then Ended.
      if (g->isContinuous() && ended) {
        g->setStateByArbiter(GestureRecognizer::State::Ended);
        g->fire();
      }
      progress = true;
    }
  }
}

void Window::endSequence() {
  for (auto& g : recognizers_) {
    // A multi-tap recognizer still waiting for its next tap keeps its state; it is not in a
    // non-possible state, so the next touch-down collects it again without a reset.
    if (auto* tap = dynamic_cast<TapGestureRecognizer*>(g.get())) {
      if (tap->state() == GestureRecognizer::State::Possible && !tap->wantsToBegin() && tap->numberOfTapsRequired > 1)
        continue;  // waiting for its next tap
    }
    g->reset();
  }
  recognizers_.clear();
  touchView_.reset();
}

void Window::dispatch(TouchPhase phase, Point p) {
  // Keeps the window alive while recognizer and view callbacks run.
  auto keep = self();
  // On Began the previous location equals the current one, so the first movement delta is zero.
  touch_.previousWindowLocation = phase == TouchPhase::Began ? p : touch_.windowLocation;
  touch_.windowLocation = p;
  touch_.phase = phase;
  touch_.timestamp = Clock::now();
  touch_.window = this;
  if (phase == TouchPhase::Began) {
    touching_ = true;
    touch_.id++;
    touchCancelledForView_ = false;
    View* hit = hitTest(p);
    touchView_ = hit ? hit->self() : nullptr;
    touch_.view = touchView_;
    recognizers_.clear();
    // Recognisers of the hit view and its ancestors, deepest first; a control keeps its
    // touches from the taps (and, for sliders and switches, pans and swipes) above it.
    View* blockingControl = nullptr;
    for (View* v = hit; v; v = v->superview()) {
      for (auto& g : v->gestureRecognizers()) {
        if (!g->enabled) continue;
        // Above the nearest control, recognizers that the control's preventsGesture rejects are
        // skipped; the control's own recognizers are kept because it becomes the blocking control
        // only after they are collected.
        if (blockingControl && v != blockingControl) {
          auto* c = static_cast<Control*>(blockingControl);
          if (c->preventsGesture(*g)) continue;
        }
        if (g->shouldReceiveTouch && !g->shouldReceiveTouch(*g, touch_)) continue;
        // A recognizer left in another state by an earlier sequence is reset before it joins.
        if (g->state() != GestureRecognizer::State::Possible) g->reset();
        recognizers_.push_back(g);
      }
      if (!blockingControl && dynamic_cast<Control*>(v)) blockingControl = v;
    }
    for (auto& g : recognizers_) g->touchBegan(touch_);
    arbitrate();
    // The view sees touchesBegan only after arbitration, so a recognizer that wins at touch-down
    // and cancels touches hides the whole touch from the view.
    if (!touchCancelledForView_)
      if (auto v = touchView_.lock()) v->touchesBegan({touch_});
    return;
  }
  for (auto& g : std::vector<GestureRecognizerPtr>(recognizers_)) {
    // Recognizers that have already finished get no further phases.
    if (g->finished()) continue;
    switch (phase) {
      case TouchPhase::Moved:
        g->touchMoved(touch_);
        break;
      case TouchPhase::Ended:
        g->touchEnded(touch_);
        break;
      case TouchPhase::Cancelled:
        g->touchCancelled(touch_);
        break;
      default:
        break;
    }
  }
  // touching_ is cleared before arbitration so that arbitrate treats the sequence as over.
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) touching_ = false;
  arbitrate();
  if (!touchCancelledForView_) {
    if (auto v = touchView_.lock()) {
      if (phase == TouchPhase::Moved)
        v->touchesMoved({touch_});
      else if (phase == TouchPhase::Ended)
        v->touchesEnded({touch_});
      else if (phase == TouchPhase::Cancelled)
        v->touchesCancelled({touch_});
    }
  }
  // The sequence state is cleared only after the view has received the final phase.
  if (!touching_) endSequence();
}

// ---------------------------------------------------------------------------------------
// Application

// Pictures, camera frames and their read-backs are megabytes each, short-lived, and made and
// freed on many threads (camera, GPU queue, beauty and OpenCV workers, queues). By default glibc
// raises its mapping threshold to the largest block freed so far and gives each new thread
// its own arena, up to eight per core; the arenas keep what they were given, so each screen
// that came and went left its frames' memory behind. A fixed threshold keeps large blocks
// mapped on their own and handed back when freed; two arenas keep the rest reused.
void Application::useAllocatorPolicy() {
#ifdef __GLIBC__
  // Blocks of 131072 bytes or more get their own mapping; smaller blocks share at most two arenas.
  constexpr int kLargeBlock = 128 * 1024;
  constexpr int kArenas = 2;
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_ARENA_MAX, kArenas);
#endif
}

Application& Application::shared() {
  // Never destroyed: its windows must not outlive the run loop at process exit. Made before
  // the first screen, so the allocator's policy holds for every picture the process makes.
  static Application* app = [] {
    // Runs once, before the application object exists, inside a thread-safe static initializer.
    useAllocatorPolicy();
    return new Application;
  }();
  return *app;
}

// Restores these fields on the shared instance, such as a 375x667 screen and a zero
// interaction-ignore count; observers and the own scheme are left as they are.
void Application::resetForTesting() {
  Application& a = shared();
  a.delegate_.reset();
  a.keyWindow_.reset();
  a.state_ = State::Inactive;
  a.screenSize_ = {375, 667};
  a.opened_.clear();
  a.schemes_.clear();
  a.idleTimerDisabled = false;
  a.ignoring_ = 0;
}

void Application::setIdleTimerDisabled(bool disabled) {
  // The hook is called only when the value actually changes.
  if (idleTimerDisabled == disabled) return;
  idleTimerDisabled = disabled;
  if (idleTimerHook_) idleTimerHook_(disabled);
}

std::shared_ptr<Window> Application::keyWindow() const {
  // Falls back to the delegate's window when no key window is set or it has been destroyed.
  if (auto w = keyWindow_.lock()) return w;
  return delegate_ ? delegate_->window : nullptr;
}

bool Application::canOpenURL(const std::string& url) const {
  // The scheme is everything before the first colon: "mailto:x" gives "mailto". http, https and
  // the own scheme are always accepted, and any other scheme only if it is registered.
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  if (scheme == "http" || scheme == "https" || scheme == ownScheme_) return true;
  return std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

bool Application::openURL(const std::string& url) {
  if (!canOpenURL(url)) {
    KLOG_INFO("openURL: no application handles %s", url.c_str());
    return false;
  }
  // Every accepted URL is recorded. Own-scheme URLs are delivered back to the delegate later on
  // the main queue with an empty source; other URLs are only logged.
  opened_.push_back(url);
  auto colon = url.find(':');
  if (!ownScheme_.empty() && url.substr(0, colon) == ownScheme_) {
    onMain([this, url] { deliverURL(url, ""); });
  } else {
    KLOG_INFO("openURL: %s", url.c_str());
  }
  return true;
}

// The returned pointer is the subscription: observers_ holds it weakly, so the callback runs only
// while the caller keeps it, and expired entries are pruned on the next post.
std::shared_ptr<void> Application::observe(const std::string& name, Observer fn) {
  auto holder = std::make_shared<Observer>(std::move(fn));
  observers_.emplace_back(name, holder);
  return holder;
}

void Application::post(const std::string& name) {
  NotificationCenter::defaultCenter().post(name);
  // Iterates a copy, so observers may subscribe during delivery without invalidating the loop.
  auto list = observers_;
  for (auto& [n, w] : list)
    if (n == name)
      if (auto fn = w.lock()) (*fn)(name);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [](auto& o) { return o.second.expired(); }),
                   observers_.end());
}

bool Application::launch(const std::map<std::string, std::string>& options) {
  bool ok = true;
  // The result is the delegate's answer, or true without a delegate; the notification and
  // activation follow either way.
  if (delegate_) ok = delegate_->didFinishLaunching(*this, options);
  post(DidFinishLaunchingNotification);
  becomeActive();
  return ok;
}

void Application::deliverURL(const std::string& url, const std::string& source) {
  if (delegate_) delegate_->openURL(*this, url, source);
}

void Application::resignActive() {
  // Only an active application resigns; the delegate hears of it before the state changes.
  if (state_ != State::Active) return;
  if (delegate_) delegate_->willResignActive(*this);
  post(WillResignActiveNotification);
  state_ = State::Inactive;
}

void Application::becomeActive() {
  if (state_ == State::Active) return;
  state_ = State::Active;
  if (delegate_) delegate_->didBecomeActive(*this);
  post(DidBecomeActiveNotification);
}

void Application::enterBackground() {
  // Goes through Inactive first, so an active application sends both the resign and the background
  // callbacks, in that order.
  resignActive();
  if (state_ == State::Background) return;
  state_ = State::Background;
  if (delegate_) delegate_->didEnterBackground(*this);
  post(DidEnterBackgroundNotification);
}

void Application::enterForeground() {
  // Only from Background: the state passes through Inactive, and then becomeActive makes it
  // Active.
  if (state_ != State::Background) return;
  state_ = State::Inactive;
  if (delegate_) delegate_->willEnterForeground(*this);
  post(WillEnterForegroundNotification);
  becomeActive();
}

void Application::terminate() {
  // The lifecycle state is left unchanged.
  if (delegate_) delegate_->willTerminate(*this);
  post(WillTerminateNotification);
}

}  // namespace kit
