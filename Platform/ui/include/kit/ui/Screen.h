// Screens: view controllers with their lifecycle, the navigation controller, modal
// presentation, the window and the application object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Gesture.h"
#include "kit/ui/View.h"

namespace kit {

class ViewController;
class NavigationController;
class NavigationBar;
class NavigationItem;
using ViewControllerPtr = std::shared_ptr<ViewController>;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, OverCurrentContext, CurrentContext };

class ViewController : public Responder {
 public:
  ViewController();
  ~ViewController() override;
  template <class T, class... A>
  static std::shared_ptr<T> make(A&&... a) {
    return std::make_shared<T>(std::forward<A>(a)...);
  }
  ViewControllerPtr selfPtr() { return std::static_pointer_cast<ViewController>(shared_from_this()); }
  Responder* responder() { return this; }

  // The view, loaded on first use (loadView, then viewDidLoad).
  const ViewPtr& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(ViewPtr v);
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual bool prefersStatusBarHidden() const { return false; }

  std::string title;
  NavigationItem& navigationItem();
  NavigationController* navigationController() const;
  ViewController* parentViewController() const { return parent_; }
  const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
  void addChildViewController(const ViewControllerPtr& c);
  void removeFromParentViewController();

  // Modal presentation.
  ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
  void presentViewController(const ViewControllerPtr& vc, bool animated, std::function<void()> completion = nullptr);
  void dismissViewController(bool animated, std::function<void()> completion = nullptr);
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_; }

  // Appearance bookkeeping (used by containers).
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }
  void beginAppearance(bool appearing, bool animated);
  void endAppearance();
  Responder* nextResponder() const override;

 protected:
  ViewPtr view_;
  std::unique_ptr<NavigationItem> navItem_;
  ViewController* parent_ = nullptr;
  std::vector<ViewControllerPtr> children_;
  ViewControllerPtr presented_;
  ViewController* presenting_ = nullptr;
  Appearance appearance_ = Appearance::Disappeared;
  bool lastAnimated_ = false;
  friend class NavigationController;
  friend class Window;
};

// Custom transitions.
class TransitionContext {
 public:
  virtual ~TransitionContext() = default;
  virtual View* containerView() = 0;
  virtual ViewControllerPtr fromViewController() = 0;
  virtual ViewControllerPtr toViewController() = 0;
  virtual Rect finalFrameFor(const ViewController* vc) = 0;
  virtual bool isAnimated() const = 0;
  virtual void completeTransition(bool didComplete) = 0;
};

class AnimatedTransitioning {
 public:
  virtual ~AnimatedTransitioning() = default;
  virtual double transitionDuration(TransitionContext& ctx) = 0;
  virtual void animateTransition(std::shared_ptr<TransitionContext> ctx) = 0;
};

enum class NavigationOperation { None, Push, Pop };

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  // nullptr: the standard slide.
  virtual std::shared_ptr<AnimatedTransitioning> animationControllerFor(NavigationController& nav,
                                                                        NavigationOperation op, ViewController& from,
                                                                        ViewController& to) {
    return nullptr;
  }
  virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
  virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(ViewControllerPtr root = nullptr);
  void loadView() override;
  // Subclasses that override these call the base first (the stack's views and the back-swipe
  // are set up here, appearance is forwarded to the top screen).
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
  ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  ViewControllerPtr visibleViewController() const;
  void pushViewController(const ViewControllerPtr& vc, bool animated);
  ViewControllerPtr popViewController(bool animated);
  std::vector<ViewControllerPtr> popToViewController(const ViewController* vc, bool animated);
  std::vector<ViewControllerPtr> popToRootViewController(bool animated);
  void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated);
  bool isTransitioning() const { return transitioning_; }

  std::weak_ptr<NavigationControllerDelegate> delegate;
  // The back-swipe from the left edge; switch it off with interactivePopEnabled = false.
  bool interactivePopEnabled = true;
  const std::shared_ptr<ScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer() const { return edgePan_; }
  bool navigationBarHidden = true;
  static constexpr double kTransitionDuration = 0.35;

 private:
  void transition(std::vector<ViewControllerPtr> newStack, NavigationOperation op, bool animated);
  void finishQueued();
  std::vector<ViewControllerPtr> stack_;
  bool transitioning_ = false;
  std::vector<std::function<void()>> queue_;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> edgePan_;
};

// The one window: the root screen's view fills it; overlays are added above.
class Window : public View {
 public:
  explicit Window(Rect frame);
  ~Window() override;
  static std::shared_ptr<Window> create(Rect frame) { return std::make_shared<Window>(frame); }
  void setRootViewController(const ViewControllerPtr& vc);
  const ViewControllerPtr& rootViewController() const { return root_; }
  void makeKeyAndVisible();
  bool isKeyWindow() const { return key_; }
  // The topmost presented screen (or the root).
  ViewController* topViewController() const;

  // Touches in window points (one finger).
  void touchDown(Point p);
  void touchMove(Point p);
  void touchUp(Point p);
  void touchCancel();
  bool isTouching() const { return touching_; }

  // Rendering at a scale: lays out first. The picture of the whole window.
  ImagePtr render(double scale = kScreenScale);
  // Renders into a caller-owned ARGB32 buffer (stride in bytes) of the window's size × scale.
  void renderInto(unsigned char* argb, int width, int height, int stride, double scale);

  // Presentation containers (used by view controllers).
  void presentationAdded(ViewController* vc);
  void presentationRemoved(ViewController* vc);

 private:
  void dispatch(TouchPhase phase, Point p);
  void arbitrate();
  void endSequence();
  ViewControllerPtr root_;
  bool key_ = false;
  bool touching_ = false;
  Touch touch_;
  std::weak_ptr<View> touchView_;
  bool touchCancelledForView_ = false;
  std::vector<GestureRecognizerPtr> recognizers_;
  std::vector<ViewController*> presentations_;
};

// The application object and its delegate.
class Application;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching(Application& app, const std::map<std::string, std::string>& options) { return true; }
  virtual bool openURL(Application& app, const std::string& url, const std::string& sourceApplication) { return false; }
  virtual void willResignActive(Application& app) {}
  virtual void didBecomeActive(Application& app) {}
  virtual void didEnterBackground(Application& app) {}
  virtual void willEnterForeground(Application& app) {}
  virtual void willTerminate(Application& app) {}
  std::shared_ptr<Window> window;
};

class Application {
 public:
  enum class State { Active, Inactive, Background };
  static Application& shared();
  // The allocator's policy for a process of large short-lived pictures: a fixed 128 KiB mapping
  // threshold and two arenas, so freed frames go back to the system. Made part of shared(); a
  // program calls it first, before its threads start.
  static void useAllocatorPolicy();
  // Tests: forget the delegate, window and state.
  static void resetForTesting();

  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  State state() const { return state_; }
  std::shared_ptr<Window> keyWindow() const;
  void setKeyWindow(const std::shared_ptr<Window>& w) { keyWindow_ = w; }
  Size screenSize() const { return screenSize_; }
  void setScreenSize(Size s) { screenSize_ = s; }
  double screenScale() const { return kScreenScale; }

  // The phone's idle timer: while disabled the display stays on (the window inhibits the
  // desktop's screensaver). Set it through setIdleTimerDisabled so the window hears of it.
  bool idleTimerDisabled = false;
  void setIdleTimerDisabled(bool disabled);
  void setIdleTimerHook(std::function<void(bool disabled)> hook) { idleTimerHook_ = std::move(hook); }
  // Touches are dropped while the count is above zero (screen transitions hold it).
  void beginIgnoringInteractionEvents() { ++ignoring_; }
  void endIgnoringInteractionEvents() {
    if (ignoring_ > 0) --ignoring_;
  }
  bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }
  // Other applications' schemes: canOpenURL answers for the registered ones; openURL of a
  // foreign URL is logged and recorded (see openedURLs).
  void registerExternalScheme(const std::string& scheme) { schemes_.push_back(scheme); }
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return opened_; }
  // Our own scheme: URLs given to the application from outside.
  void setOwnScheme(const std::string& s) { ownScheme_ = s; }

  // Lifecycle drivers (the window loop and tests call them).
  bool launch(const std::map<std::string, std::string>& options);
  void deliverURL(const std::string& url, const std::string& sourceApplication = "");
  void resignActive();
  void becomeActive();
  void enterBackground();
  void enterForeground();
  void terminate();

  // Notification names posted on the lifecycle (with a callback list for observers).
  static constexpr const char* DidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
  static constexpr const char* WillResignActiveNotification = "UIApplicationWillResignActiveNotification";
  static constexpr const char* DidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
  static constexpr const char* DidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
  static constexpr const char* WillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
  static constexpr const char* WillTerminateNotification = "UIApplicationWillTerminateNotification";
  using Observer = std::function<void(const std::string& name)>;
  // Returns a token; the observation ends when the token is released.
  std::shared_ptr<void> observe(const std::string& name, Observer fn);

 private:
  void post(const std::string& name);
  std::shared_ptr<ApplicationDelegate> delegate_;
  std::weak_ptr<Window> keyWindow_;
  State state_ = State::Inactive;
  Size screenSize_{375, 667};
  std::vector<std::string> schemes_;
  std::vector<std::string> opened_;
  std::string ownScheme_;
  std::vector<std::pair<std::string, std::weak_ptr<Observer>>> observers_;
  std::function<void(bool)> idleTimerHook_;
  int ignoring_ = 0;
};

}  // namespace kit
