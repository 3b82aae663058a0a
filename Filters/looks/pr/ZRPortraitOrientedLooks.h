// Portrait looks with an orientation setting: background image, overlay map and tone curves,
// with a second curve (ZelmoNew3Filter, ZelmoNew1Filter), a screen-blended picture
// (ZelmoLoveFilter), an additive picture (ZelmoAddblendFilter) or a mirror
// (ZelmoMirrorLFilter). The orientation turns the full-frame picture by quarter turns and picks
// the mirror axis; it reaches the shader as the integer uniform "rotate" where there is one.
#pragma once

#include <atomic>

#include "base/ZRLookFilter.h"

#define ZR_DECLARE_ORIENTED_LOOK(Name)                                \
  class Name final : public ZRLookFilter {                            \
    ZR_LOOK_BODY(Name)                                                \
   public:                                                            \
    /* Stores the value and sets "rotate" on the processing queue. */ \
    void setRotate_flag(int value);                                   \
    int rotate_flag() const { return rotate_flag_; }                  \
    GLint rotateFlagUniform() const { return rotateFlagUniform_; }    \
                                                                      \
   protected:                                                         \
    void lookUpUniformsBefore() override;                             \
                                                                      \
   private:                                                           \
    std::atomic<int> rotate_flag_{0};                                 \
    GLint rotateFlagUniform_ = -1;                                    \
  }

ZR_DECLARE_ORIENTED_LOOK(ZelmoNew3Filter);
ZR_DECLARE_ORIENTED_LOOK(ZelmoAddblendFilter);
ZR_DECLARE_ORIENTED_LOOK(ZelmoLoveFilter);
ZR_DECLARE_ORIENTED_LOOK(ZelmoNew1Filter);
ZR_DECLARE_ORIENTED_LOOK(ZelmoMirrorLFilter);
