/*
 * Checks named notifications through a center, key-value observation of an Observable, fan-out of
 * calls to weakly held delegates, and objects attached to an owner. An observation ends when its
 * token, Observer or owner is released. The tests also release these from inside their own
 * handler, on another thread, or after the source is gone. Param's setters announce each change,
 * and valueForKey supplies the values each Change carries.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kit/DelegateMultiplexer.h"
#include "kit/NotificationCenter.h"
#include "kit/Observable.h"

using namespace kit;

namespace {

class Param : public Observable {
 public:
  double brightness() const { return brightness_; }
  void setBrightness(double b) { setValue("brightness", brightness_, b); }
  bool blur() const { return blur_; }
  void setBlur(bool b) {
    willChange("blur");
    blur_ = b;
    didChange("blur");
  }
  void setBlurQuietly(bool b) { blur_ = b; }
  std::any valueForKey(const std::string& key) const override {
    if (key == "brightness") return brightness_;
    if (key == "blur") return blur_;
    return {};
  }

 private:
  double brightness_ = 0;
  bool blur_ = false;
};

TEST(Notification, ObserversRunInOrderAndEndWithTheirToken) {
  NotificationCenter center;
  std::vector<std::string> seen;
  auto a = center.addObserver("ZRFilterContentChangeNotification",
                              [&](const Notification& n) { seen.push_back("a:" + n.name); });
  auto b = center.addObserver("ZRFilterDataSourceChangedNotification", [&](const Notification& n) {
    seen.push_back("b:" + std::to_string(n.userInfo["type"].get<int>()) + ":" + std::any_cast<std::string>(n.object));
  });
  // An empty name observes every notification, so all follows each post.
  auto all = center.addObserver("", [&](const Notification&) { seen.push_back("all"); });
  center.post("ZRFilterContentChangeNotification");
  // The object is made a std::string so that the handler's any_cast to std::string matches; a bare
  // literal would be held as const char*.
  center.post("ZRFilterDataSourceChangedNotification", std::string("src"), Value{{"type", 1}});
  EXPECT_EQ(seen, (std::vector<std::string>{"a:ZRFilterContentChangeNotification", "all", "b:1:src", "all"}));
  seen.clear();
  // Resetting the token and calling remove both end an observation, and observerCount then shows
  // none left for that name.
  a.reset();
  all->remove();
  center.post("ZRFilterContentChangeNotification");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(center.observerCount("ZRFilterContentChangeNotification"), 0u);
  EXPECT_EQ(center.observerCount("ZRFilterDataSourceChangedNotification"), 1u);
}

TEST(Notification, HandlerMayEndItsOwnObservationAndTokenMayOutliveCenter) {
  std::shared_ptr<NotificationObserver> self;
  int calls = 0;
  {
    NotificationCenter center;
    self = center.addObserver("x", [&](const Notification&) {
      ++calls;
      self.reset();  // destroys the token while its handler runs
    });
    center.post("x");
    center.post("x");
    // The handler released its own token during the first post, so the second post finds no
    // observer.
    EXPECT_EQ(calls, 1);
    auto orphan = center.addObserver("y", [](const Notification&) {});
    self = orphan;
  }
  self.reset();  // center gone first: no crash
}

TEST(Notification, RemovalWaitsForADeliveryOnAnotherThread) {
  NotificationCenter center;
  std::atomic<bool> inside{false}, alive{true};
  std::atomic<int> afterRemoval{0};
  auto token = center.addObserver("tick", [&](const Notification&) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!alive) ++afterRemoval;
  });
  std::thread poster([&] { center.post("tick"); });
  while (!inside) std::this_thread::yield();
  // Removal happens while the handler sleeps on the poster thread. reset must wait for that
  // delivery to end, so alive turns false only afterwards and afterRemoval stays 0.
  token.reset();
  alive = false;
  poster.join();
  center.post("tick");
  EXPECT_EQ(afterRemoval.load(), 0);
}

TEST(Observation, DeliversEveryCallOfTheSetterWithOptions) {
  auto param = std::make_shared<Param>();
  std::vector<std::string> log;
  {
    Observer obs;
    // ObserveInitial delivers the current value, 0, as soon as observation starts, with no old
    // value.
    obs.observe(param, "brightness", ObserveNew | ObserveInitial, [&](const Change& c) {
      log.push_back((c.initial ? "init " : "new ") + std::to_string(c.get<double>()) +
                    (c.oldValue.has_value() ? " old" : ""));
    });
    obs.observe(param, "blur", ObserveNew | ObserveOld, [&](const Change& c) {
      log.push_back(std::string("blur ") + (c.getOld<bool>() ? "1" : "0") + "->" + (c.get<bool>() ? "1" : "0"));
    });
    param->setBrightness(0.5);
    param->setBrightness(0.5);  // unchanged: still delivered
    param->setBlur(true);
    param->setBlurQuietly(false);  // not through the setter: nobody hears
    // The old value is read at the change, not remembered from the last one. After the quiet reset
    // to false, this reports 0->1 again.
    param->setBlur(true);
    EXPECT_EQ(obs.count(), 2u);
  }
  param->setBrightness(1.0);  // observer gone
  EXPECT_EQ(log, (std::vector<std::string>{"init 0.000000", "new 0.500000", "new 0.500000", "blur 0->1", "blur 0->1"}));
}

TEST(Observation, ObserverRetainsObservedObjectUnlessAsked) {
  std::weak_ptr<Param> weak;
  auto owner = std::make_shared<int>(7);
  {
    Observer obs(owner);
    {
      auto param = std::make_shared<Param>();
      weak = param;
      obs.observe(param, "blur", ObserveNew, [&](const Change& c) { EXPECT_EQ(c.observer, owner); });
    }
    // The Observer keeps param alive after its last other owner goes, and releases it only when
    // the Observer ends.
    ASSERT_FALSE(weak.expired());
    weak.lock()->setBlur(true);
  }
  EXPECT_TRUE(weak.expired());

  // With retainObserved false, the object dies with its last owner.
  Observer weakObs({}, /*retainObserved=*/false);
  auto param = std::make_shared<Param>();
  weak = param;
  weakObs.observe(param, "blur", ObserveNew, [](const Change&) {});
  param.reset();
  EXPECT_TRUE(weak.expired());
}  // weakObs outlives the object: ending must not crash

TEST(Observation, HandlerMayDestroyItsObserverAndCopiesHaveNoObservers) {
  auto param = std::make_shared<Param>();
  auto obs = std::make_unique<Observer>();
  int calls = 0;
  obs->observe(param, "brightness", ObserveNew, [&](const Change&) {
    ++calls;
    obs.reset();
  });
  // A copy of Param carries no observers, so setting brightness on the copy calls nothing.
  Param copy = *param;
  copy.setBrightness(3);
  EXPECT_EQ(calls, 0);
  param->setBrightness(1);
  param->setBrightness(2);
  EXPECT_EQ(calls, 1);
}

TEST(Observation, ReobservingReplacesAndUnobserveEnds) {
  auto param = std::make_shared<Param>();
  Observer obs;
  std::string last;
  obs.observe(param, "blur", ObserveNew, [&](const Change&) { last = "first"; });
  // Observing the same key again replaces the first handler rather than adding a second one.
  obs.observe(param, "blur", ObserveNew, [&](const Change&) { last = "second"; });
  param->setBlur(true);
  EXPECT_EQ(last, "second");
  obs.unobserve(*param, "blur");
  last.clear();
  param->setBlur(false);
  EXPECT_TRUE(last.empty());
}

// Counts its own destruction through counter, to show when an attached object is released.
struct Token {
  explicit Token(int* counter) : counter(counter) {}
  ~Token() { ++*counter; }
  int* counter;
};

TEST(Attached, ReleasedWithOwnerOrWhenReplaced) {
  int released = 0;
  {
    Object owner;
    owner.setAttached("fbkvo1", std::make_shared<Token>(&released));
    owner.setAttached("fbkvo3", std::make_shared<Token>(&released));
    EXPECT_NE(owner.attached<Token>("fbkvo1"), nullptr);
    owner.setAttached("fbkvo1", std::make_shared<Token>(&released));  // replaces
    EXPECT_EQ(released, 1);
    // Attaching nullptr releases the old object and removes the entry.
    owner.setAttached("fbkvo3", nullptr);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(owner.attached("fbkvo3"), nullptr);
  }
  EXPECT_EQ(released, 3);
}

TEST(Attached, AttachedObserverEndsWithItsOwner) {
  auto param = std::make_shared<Param>();
  int calls = 0;
  {
    Object screen;
    auto obs = std::make_shared<Observer>();
    obs->observe(param, "brightness", ObserveNew, [&](const Change&) { ++calls; });
    // The screen now owns the Observer, so the observation ends when the screen does.
    screen.setAttached("美白", obs);
    param->setBrightness(1);
  }
  param->setBrightness(2);
  EXPECT_EQ(calls, 1);
}

struct ListDelegate {
  virtual ~ListDelegate() = default;
  // Each handles method tells whether the delegate takes part in the matching call; the defaults
  // say no.
  virtual bool handlesSelect() const { return false; }
  virtual void didSelect(int) {}
  virtual bool handlesHeight() const { return false; }
  virtual double height(int) { return 0; }
};

struct Recorder : ListDelegate {
  Recorder(std::string name, bool select, double h, std::vector<std::string>* log)
      : name(std::move(name)), select(select), h(h), log(log) {}
  bool handlesSelect() const override { return select; }
  void didSelect(int row) override { log->push_back(name + std::to_string(row)); }
  bool handlesHeight() const override { return h > 0; }
  double height(int) override {
    log->push_back(name + "h");
    return h;
  }
  std::string name;
  bool select;
  double h;
  std::vector<std::string>* log;
};

TEST(DelegateMultiplexer, DeliversInListOrderToHandlersAndAnswersTheLast) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recorder>("a", true, 10, &log);
  auto b = std::make_shared<Recorder>("b", false, 20, &log);
  auto c = std::make_shared<Recorder>("c", true, 0, &log);
  DelegateMultiplexer<ListDelegate> mux;
  mux.add(a);
  mux.add(b);
  mux.add(c);
  // Adding a delegate twice keeps a single entry, so a is called only once.
  mux.add(a);  // already there
  auto sel = [](ListDelegate& d) { return d.handlesSelect(); };
  auto hgt = [](ListDelegate& d) { return d.handlesHeight(); };
  EXPECT_TRUE(mux.respondsTo(sel));
  mux.forEach(sel, [](ListDelegate& d) { d.didSelect(3); });
  EXPECT_EQ(log, (std::vector<std::string>{"a3", "c3"}));
  log.clear();
  // Only handlers are called, in order: a gives 10, b gives 20, and c is skipped for its zero
  // height. The last answer, 20, is returned.
  EXPECT_EQ(mux.call(hgt, [](ListDelegate& d) { return d.height(0); }), 20.0);
  EXPECT_EQ(log, (std::vector<std::string>{"ah", "bh"}));

  // Delegates are held weakly.
  a.reset();
  c.reset();
  // Only b is left, and it does not handle select; delegates() lists the one still alive.
  EXPECT_FALSE(mux.respondsTo(sel));
  EXPECT_EQ(mux.delegates().size(), 1u);
  b.reset();
  EXPECT_EQ(mux.call(hgt, [](ListDelegate& d) { return d.height(0); }), std::nullopt);
}

}  // namespace
