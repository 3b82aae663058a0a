// The shared anatomy of the look filters: a fixed fragment shader, the strength uniform
// "fpercent", up to five texture slots loaded from look images at creation (slot k on texture
// unit 3 + k), and a render step that binds them.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ZRAdjustableFilter.h"
#include "kit/gpu/GPUFilter.h"

// One texture slot: sampler name in the shader, look image in the resource folder, the fixed
// upload size and the channel order the bytes are declared in (GL_RGBA or GL_BGRA_EXT).
struct ZRLookSlot {
  const char* sampler;
  const char* imageName;
  int width;
  int height;
  GLenum sourceFormat;
};

struct ZRLookSpec;

// A look's cheaper drawing of live preview frames (GPUFramebuffer::livePreview), within a level
// or two of its shader: a program with the sampler "inputImageTexture" and the strength
// "fpercent" that writes alpha 1, and its own tables (sampler uniform, texture) bound on units
// 3 + k. Made and released on the processing queue.
struct ZRLookPreviewPass {
  kit::GPUProgramPtr program;
  GLint input = -1;
  GLint strength = -1;
  std::vector<std::pair<GLint, GLuint>> tables;
  // The same drawing on the CPU, where the look has one (empty otherwise), for frames whose
  // pixels are still in host memory: `count` RGBA pixels of `in` into `out` at `strength`,
  // alpha 255, within a level of the program. Any thread.
  std::function<void(const std::uint8_t* in, std::uint8_t* out, int count, float strength)> mapOnHost;
  ~ZRLookPreviewPass();
};
// Makes a look's preview pass on the processing queue; nullptr when it cannot (logged).
using ZRLookPreviewMaker = std::unique_ptr<ZRLookPreviewPass> (*)(const ZRLookSpec& spec);

// What makes one look class: its shader and slots.
struct ZRLookSpec {
  const char* className;
  std::string fragmentShader;  // owned: may be composed at start-up
  std::vector<ZRLookSlot> slots;
  bool declaresAdjustable = false;       // the class declares ZRAdjustableFilter
  bool hasLookupImage = false;           // portrait looks offer lookupImage
  ZRLookPreviewMaker preview = nullptr;  // none: live frames get the shader too
};

// Makes a look's shader text from its slots, so the text declares exactly the slots' samplers.
using ZRLookComposer = std::function<std::string(const std::vector<ZRLookSlot>& slots)>;

// A spec whose shader compose(slots) makes; a portrait look declares ZRAdjustableFilter and
// offers lookupImage.
ZRLookSpec ZRComposedLookSpec(const char* className, std::vector<ZRLookSlot> slots, const ZRLookComposer& compose,
                              bool portrait = false);

namespace zrlook {

// Precision, the incoming frame and the strength: how every look's shader begins.
inline constexpr const char* kLookShaderHead = R"(
precision mediump float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform float fpercent;
)";

// "\nuniform sampler2D NAME;" for every slot, in slot order.
std::string samplerLines(const std::vector<ZRLookSlot>& slots);

// text with every occurrence of each key replaced by its value, keys in the order given.
std::string fillIn(std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace zrlook

class ZRLookFilter : public kit::GPUFilter, public ZRAdjustableFilter {
 public:
  static constexpr int kMaxSlots = 5;
  static constexpr int kFirstSlotUnit = 3;

  // Makes a T (constructed from its ZRLookSpec) and runs creation: compile, look up uniforms, load
  // and check every slot's image, upload. nullptr when the shader is refused or a look image
  // is missing or not exactly its slot's size (logged); nothing is left behind.
  template <class T>
  static std::shared_ptr<T> make(const ZRLookSpec& spec) {
    std::shared_ptr<T> f(new T(spec));
    if (!f->createLook()) return nullptr;
    return f;
  }

  ~ZRLookFilter() override;

  // Strength: stored as given (no clamping) and sent to "fpercent" on the processing queue.
  void setIntensity_insta(double strength) override;
  double intensity_insta() const { return intensity_insta_; }
  GLint intensityInstaUniform() const { return intensityInstaUniform_; }

  bool respondsToLookupImage() const override { return spec_.hasLookupImage; }
  bool conformsToAdjustableFilter() const override { return spec_.declaresAdjustable; }
  const char* className() const { return spec_.className; }
  const ZRLookSpec& spec() const { return spec_; }

  // The upload operation: one pixel pointer per slot, in slot order, each width x height x 4
  // bytes; pointers beyond the class's slots are ignored. Re-uploading keeps a slot's texture.
  void generateInputImageTexture(const std::uint8_t* inputdata1);
  void generateInputImageTexture(const std::uint8_t* inputdata1, const std::uint8_t* inputdata2);
  void generateInputImageTexture(const std::uint8_t* inputdata1, const std::uint8_t* inputdata2,
                                 const std::uint8_t* inputdata3, const std::uint8_t* inputdata4);
  void generateInputImageTexture(const std::array<const std::uint8_t*, kMaxSlots>& data);

  int slotCount() const { return int(spec_.slots.size()); }
  GLuint slotTexture(int k) const { return slotTextures_[std::size_t(k)]; }
  GLint slotUniform(int k) const { return slotUniforms_[std::size_t(k)]; }

  // The render step: the incoming frame on unit 2, slot k on unit 3 + k. A live preview frame
  // with no capture pending goes through the look's preview pass where it has one (made on the
  // first such frame); when its pixels are in host memory (GPUFramebuffer::hostPixels) and it
  // is drawn at its own size, the pass's host road maps them and uploads the result instead.
  void renderToTexture(const GLfloat* vertices, const GLfloat* textureCoordinates) override;

 protected:
  explicit ZRLookFilter(const ZRLookSpec& spec) : spec_(spec) {}
  // Hooks for families with further uniforms: before "fpercent" is looked up, and after the
  // slot samplers are.
  virtual void lookUpUniformsBefore() {}
  virtual void lookUpUniformsAfter() {}

 private:
  bool createLook();
  void deleteTextures();
  const ZRLookPreviewPass* previewPassForInput();
  void renderPreview(const ZRLookPreviewPass& pass, const GLfloat* vertices, const GLfloat* textureCoordinates);
  bool canMapOnHost(const ZRLookPreviewPass& pass) const;
  void renderPreviewOnHost(const ZRLookPreviewPass& pass);

  const ZRLookSpec& spec_;
  std::atomic<double> intensity_insta_{0};
  GLint intensityInstaUniform_ = -1;
  std::array<GLint, kMaxSlots> slotUniforms_{-1, -1, -1, -1, -1};
  std::array<GLuint, kMaxSlots> slotTextures_{0, 0, 0, 0, 0};
  std::unique_ptr<ZRLookPreviewPass> preview_;  // processing queue
  bool previewTried_ = false;
  std::vector<std::uint8_t> hostFrame_;  // processing queue: the host road's frame, kept for the next
};

// The members every look class has: lookSpec(), create() and the constructor that make()
// uses. A class with further uniforms derives from ZRLookFilter itself:
//   class BrokenFilter final : public ZRLookFilter {
//     ZR_LOOK_BODY(BrokenFilter)
//    public:
//     void setIntensity_mwidth(double w);
//    protected:
//     void lookUpUniformsAfter() override;  // "imgwidth"
//   };
#define ZR_LOOK_BODY(Name)                                                 \
 public:                                                                   \
  static const ZRLookSpec& lookSpec();                                     \
  static std::shared_ptr<Name> create() { return make<Name>(lookSpec()); } \
                                                                           \
 private:                                                                  \
  friend class ZRLookFilter;                                               \
  explicit Name(const ZRLookSpec& s) : ZRLookFilter(s) {}

// A look class that needs nothing but its spec: ZR_DECLARE_LOOK(GraniteFilter) in a header,
// then define GraniteFilter::lookSpec() and ZR_REGISTER_LOOK(GraniteFilter) in the .cpp.
#define ZR_DECLARE_LOOK(Name)              \
  class Name final : public ZRLookFilter { \
    ZR_LOOK_BODY(Name)                     \
  }
