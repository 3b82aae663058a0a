// Look filters by class name: every look class registers a factory under its name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/gpu/GPUFilter.h"

class ZRLookRegistry {
 public:
  using Factory = std::function<kit::GPUFilterPtr()>;
  // False (and logged) when the name is taken already.
  static bool registerClass(const std::string& className, Factory factory);
  // A new filter of the named class; nullptr for an unknown name or a failed creation.
  static kit::GPUFilterPtr create(const std::string& className);
  static bool isRegistered(const std::string& className);
  static std::vector<std::string> classNames();  // sorted
};

#define ZR_LOOK_CONCAT2(a, b) a##b
#define ZR_LOOK_CONCAT(a, b) ZR_LOOK_CONCAT2(a, b)
// Registers Name (which has a static create()) under "Name" at start-up. zr_looks is linked as
// a whole archive, so these registrations are never dropped by the linker.
#define ZR_REGISTER_LOOK(Name)                                \
  static const bool ZR_LOOK_CONCAT(zrLookRegistered_, Name) = \
      ZRLookRegistry::registerClass(#Name, []() -> kit::GPUFilterPtr { return Name::create(); })
