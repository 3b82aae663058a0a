// The layout engine's per-view record.
#pragma once

#include <algorithm>
#include <map>
#include <memory>

#include "kit/ui/Solver.h"
#include "kit/ui/View.h"

namespace kit {

using solver::Constraint;
using solver::Solver;
using solver::Variable;

struct View::LayoutVars {
  Variable left{"left"}, top{"top"}, width{"width"}, height{"height"};
  // Engine state when this view is a layout root.
  struct Entry {
    std::weak_ptr<const void> owner;
    Constraint constraint;
    double value = 0;
    double value2 = 0;
    bool dropped = false;   // refused: not in the solver
    bool reported = false;  // its refusal was logged and counted
    bool seen = false;
    unsigned long seq = 0;
  };
  std::unique_ptr<Solver> solver;
  std::map<std::pair<const void*, int>, Entry> entries;
  unsigned long seq = 0;
};

}  // namespace kit
