/*
 * Keeps a registry from hint class names to factories, which showHelper consults after the seen
 * record in the user defaults has ruled the hint in. A shown hint is built at the full screen
 * size, filled by setHelperContent (recognisers, then the dimming layer, then any steps) and put
 * on the window. The camera hint stacks a transparent step-1 panel over the overlay. A touch that
 * ends on the panel removes it and adds step 2 to the overlay itself; after that, a touch ending
 * on the overlay records the name as seen and dismisses it. Each step starts an endless hand
 * animation, which is remembered so it can be added again when the app returns to the foreground.
 */
#include "start/ZRUserHelper.h"

#include <cmath>
#include <map>

#include <kit/Bundle.h>
#include <kit/Log.h>
#include <kit/UI.h>
#include <kit/UserDefaults.h>
#include <kit/ui/Controls.h>
#include <kit/ui/Screen.h>

namespace {

std::map<std::string, UserHelper::Factory>& helperClasses() {
  // A function-local static, so the map exists on first use whatever the order of initialisation.
  // The camera hint is its only entry until registerHelperClass adds one.
  static std::map<std::string, UserHelper::Factory> classes{
      {"ZRUserHelperCamera", [](const kit::Rect& frame) -> kit::ViewPtr {
         auto v = std::make_shared<ZRUserHelperCamera>();
         v->setFrame(frame);
         return v;
       }}};
  return classes;
}

}  // namespace

// -- UserHelper

void UserHelper::registerHelperClass(const std::string& className, Factory factory) {
  // Registering a name that already exists replaces that name's factory.
  helperClasses()[className] = std::move(factory);
}

bool UserHelper::shouldShowHelper(const std::string& className) {
  const kit::Value seen = kit::UserDefaults::standardUserDefaults().dictionaryForKey(kInfoKey);
  // A missing or non-dictionary record means nothing has been seen, so every hint may show.
  if (!seen.is_object()) return true;
  auto it = seen.find(className);
  // Only a stored boolean true hides the hint. Any other value under the name, such as false or a
  // string, lets it show.
  return !(it != seen.end() && it->is_boolean() && it->get<bool>());
}

kit::ViewPtr UserHelper::showHelper(const std::string& className, const std::shared_ptr<kit::Window>& window) {
  // Checked in order: seen record, registry, window. Only a missing window is logged.
  if (!shouldShowHelper(className)) return nullptr;
  auto found = helperClasses().find(className);
  if (found == helperClasses().end()) return nullptr;
  if (!window) {
    KLOG_WARN("hint %s: no window to show it on", className.c_str());
    return nullptr;
  }
  const kit::Size screen = kit::Application::shared().screenSize();
  kit::ViewPtr helper = found->second({0, 0, screen.width, screen.height});
  // A factory may return any view, and only hint views get content. They get it before joining the
  // window, when their bounds already match the full-screen frame.
  if (auto* view = dynamic_cast<ZRUserHelperView*>(helper.get())) view->setHelperContent();
  window->addSubview(helper);
  return helper;
}

// -- ZRUserHelperView

void ZRUserHelperView::setHelperContent() {
  setup();
  auto dim = kit::Layer::create();
  dim->setFrame(bounds());
  dim->setBackgroundColor(kit::Color{0, 0, 0, 0.8});
  // The dimming layer is added before a subclass adds its step views, so those views come after
  // it.
  layer().addSublayer(dim);
}

void ZRUserHelperView::setup() {
  // Enabled so the overlay receives the touches that dismiss it.
  setUserInteractionEnabled(true);
  accessibilityIdentifier = "helper";
  auto* self = this;  // the recognisers live as long as this view
  tapRecognizer_ = std::make_shared<kit::TapGestureRecognizer>([self](kit::GestureRecognizer& g) { self->tap(g); });
  panRecognizer_ = std::make_shared<kit::PanGestureRecognizer>([self](kit::GestureRecognizer& g) { self->tap(g); });
  addGestureRecognizer(tapRecognizer_);
  addGestureRecognizer(panRecognizer_);
}

void ZRUserHelperView::tap(kit::GestureRecognizer& recognizer) {
  // Recognisers report every state change. Only a gesture's end dismisses, so a pan does nothing
  // until the finger lifts.
  if (recognizer.state() != kit::GestureRecognizer::State::Ended) return;
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  kit::Value seen = defaults.dictionaryForKey(UserHelper::kInfoKey);
  // A missing or non-dictionary value is replaced by an empty dictionary. Otherwise, names already
  // recorded are kept and this one is added.
  if (!seen.is_object()) seen = kit::Value::object();
  seen[className()] = true;
  defaults.setObject(UserHelper::kInfoKey, seen);
  // Written out at once, so a hint dismissed just before the app ends is still recorded as seen.
  defaults.synchronize();
  // The strong reference keeps this view alive through removeFromSuperview, which may release the
  // superview's hold while this method is still running.
  auto keep = self();
  removeFromSuperview();
}

// -- ZRUserHelperCamera

ZRUserHelperCamera::ZRUserHelperCamera() {
  // Delivered on the main thread while this view lives; the token goes with the view.
  resumeObservation_ = kit::NotificationCenter::defaultCenter().addObserver(
      kit::Application::WillEnterForegroundNotification, [this](const kit::Notification& n) { onResume(n); });
}

void ZRUserHelperCamera::setHelperContent() {
  // Base content first: the overlay's recognisers must exist before the loop below makes them wait
  // on the panel's.
  ZRUserHelperView::setHelperContent();
  auto panel = kit::View::create(bounds());
  panel->setBackgroundColor(kit::Color{0, 0, 0, 0});
  panel->accessibilityIdentifier = "helper-step1";
  auto* self = this;
  auto panelTap = std::make_shared<kit::TapGestureRecognizer>([self](kit::GestureRecognizer& g) { self->_tap2(g); });
  auto panelPan = std::make_shared<kit::PanGestureRecognizer>([self](kit::GestureRecognizer& g) { self->_tap2(g); });
  panel->addGestureRecognizer(panelTap);
  panel->addGestureRecognizer(panelPan);
  // The panel's touches lead to step 2; the overlay's own dismissal waits for them to fail.
  for (const auto& own : {tapRecognizer_, panRecognizer_}) {
    // Without this, a touch ending on the panel could also end the overlay's recognisers and
    // dismiss the whole hint at step 1.
    own->requireToFail(panelTap);
    own->requireToFail(panelPan);
  }
  addSubview(panel);
  // Held weakly, so removing the panel from the overlay ends it and stepOnePanel then answers
  // nullptr.
  panel_ = panel;
  setHelperBrightness(panel);
}

void ZRUserHelperCamera::_tap2(kit::GestureRecognizer& recognizer) {
  if (recognizer.state() != kit::GestureRecognizer::State::Ended) return;
  if (auto* panel = recognizer.view()) {
    // Keeps the panel alive until this block ends, since removal drops the overlay's hold on it.
    auto keep = panel->self();
    panel->removeFromSuperview();
  }
  // Step 2 goes on the overlay itself, so from now on a touch ending on the overlay reaches its
  // own recognisers and dismisses the hint.
  setHelperFilter(self());
}

void ZRUserHelperCamera::setHelperBrightness(const kit::ViewPtr& container) {
  addStep(container, {true, "transform.translation.y"});
}

void ZRUserHelperCamera::setHelperFilter(const kit::ViewPtr& container) {
  addStep(container, {false, "transform.translation.x"});
}

void ZRUserHelperCamera::addStep(const kit::ViewPtr& container, const Step& step) {
  // Literal names keep the pictures findable by the resource checks.
  kit::ImagePtr pictureImage = step.brightness ? kit::imageNamed("help－亮度") : kit::imageNamed("help－滤镜");
  auto picture = kit::ImageView::create(pictureImage);
  auto hand = kit::ImageView::create(kit::imageNamed("help－hand"));
  auto label = kit::Label::create(kit::Bundle::localizedString(step.brightness ? "vertical_tip" : "horizontal_tip"));
  label->setTextColor(kit::Color{1, 1, 1, 1});
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setFont(kit::Font::systemFont(20));
  label->setNumberOfLines(0);
  container->addSubview(picture);
  container->addSubview(hand);
  container->addSubview(label);

  // The sizes come from the image views as created from their images, and the constraints below
  // pin the views to those sizes.
  const kit::Size p = picture->frame().size, h = hand->frame().size;
  const kit::Point pictureOffset =
      step.brightness ? kit::Point{-(p.width / 2 + 5), 0} : kit::Point{0, -(p.height / 2 + 5)};
  const kit::Point handOffset = step.brightness ? kit::Point{h.width / 2 + 5, 0} : kit::Point{0, h.height / 2 + 5};
  picture->makeConstraints([&](kit::ConstraintMaker& make) {
    make.size().equalTo(p);
    make.centerX().equalTo(container->centerX()).offset(pictureOffset.x);
    make.centerY().equalTo(container->centerY()).offset(pictureOffset.y);
  });
  hand->makeConstraints([&](kit::ConstraintMaker& make) {
    make.size().equalTo(h);
    make.centerX().equalTo(container->centerX()).offset(handOffset.x);
    make.centerY().equalTo(container->centerY()).offset(handOffset.y);
  });
  // The label goes 20 pt under the picture in step 1 and under the hand, the lower view, in step
  // 2.
  const kit::ViewPtr anchor = step.brightness ? kit::ViewPtr(picture) : kit::ViewPtr(hand);
  label->makeConstraints([&](kit::ConstraintMaker& make) {
    make.centerX().equalTo(container->centerX());
    make.top().equalTo(anchor->bottom()).offset(20);
  });

  auto move = kit::Animation::basic(step.handKeyPath);
  // The hand moves along the step's axis from 20 pt before its place to 40 pt past it, every 0.8
  // s, without end.
  move->fromValue = -20.0;
  move->toValue = 40.0;
  move->duration = 0.8;
  move->repeatCount = INFINITY;
  hand->layer().addAnimation(move, "ani");
  // Only the latest step is remembered, so step 2 replaces step 1's layer and animation. A copy is
  // kept so that onResume can add a fresh one.
  currentLayer_ = hand->layerPtr();
  currentAnimation_ = std::make_shared<kit::Animation>(*move);
}

void ZRUserHelperCamera::onResume(const kit::Notification&) {
  // Does nothing before the first step. After it, a new copy goes onto the latest step's hand
  // layer under the same key.
  if (currentAnimation_ && currentLayer_)
    currentLayer_->addAnimation(std::make_shared<kit::Animation>(*currentAnimation_), "ani");
}
