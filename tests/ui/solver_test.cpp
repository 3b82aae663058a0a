/*
 * Checks the constraint solver: required constraints hold exactly, non-required ones give way by
 * strength, refused or removed constraints leave no trace, and edit variables follow suggestions
 * within the required bounds. Each test builds a Solver, adds constraints made from Expressions
 * over Variables, calls updateVariables and reads each Variable's value. A Variable keeps whatever
 * value the last solver to update it wrote, so solvers over the same Variables overwrite one
 * another. The last test runs thousands of seeded random sequences of adds, removals and
 * suggestions. After each step it compares the incremental solver's weighted violation, and every
 * refusal, with a solver built from scratch from the accepted set.
 */
#include <gtest/gtest.h>
#include <kit/ui/Solver.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace kit::solver;

TEST(UiSolver, RequiredEqualitiesAndInequalities) {
  Solver s;
  Variable x("x"), y("y");
  // x + y = 100 and x >= 3y are required; the weak x = 60 pulls x as low as they allow.
  s.addConstraint(Expression(x) + Expression(y) == Expression(100.0));
  s.addConstraint(Expression(x) >= Expression(y) * 3.0);  // multiplier on the right
  // A Constraint built from an expression compares it with zero, so x - 60 == 0 is the wish x =
  // 60.
  s.addConstraint(Constraint(Expression(x) - Expression(60.0), Relation::Equal, strength::weak));
  s.updateVariables();
  // x >= 3y and x + y = 100 -> x >= 75; the weak wish x = 60 yields.
  EXPECT_NEAR(x.value(), 75, 1e-9);
  EXPECT_NEAR(y.value(), 25, 1e-9);
}

TEST(UiSolver, StrongerPriorityWinsAConflict) {
  // fromPriority turns a number into a strength; the higher number wins, even when the two differ
  // by one, as 999 against 998 does.
  struct Case {
    double p1, p2, expected;
  } cases[] = {{750, 250, 10}, {250, 750, 20}, {500, 250, 10}, {999, 998, 10}};
  for (auto c : cases) {
    Solver s;
    Variable w("w");
    s.addConstraint(Constraint(Expression(w) - Expression(10.0), Relation::Equal, strength::fromPriority(c.p1)));
    s.addConstraint(Constraint(Expression(w) - Expression(20.0), Relation::Equal, strength::fromPriority(c.p2)));
    s.updateVariables();
    EXPECT_NEAR(w.value(), c.expected, 1e-9) << c.p1 << " vs " << c.p2;
  }
}

TEST(UiSolver, RequiredConflictIsRejectedAndLeavesTheSolverWorking) {
  Solver s;
  Variable a("a");
  // a = 5 is required, so a = 6 and a >= 7 can never hold alongside it; each is thrown out and the
  // solver keeps a = 5.
  s.addConstraint(Expression(a) == Expression(5.0));
  Constraint bad = Expression(a) == Expression(6.0);
  EXPECT_THROW(s.addConstraint(bad), UnsatisfiableConstraint);
  EXPECT_FALSE(s.hasConstraint(bad));
  Constraint bad2 = Expression(a) >= Expression(7.0);
  EXPECT_THROW(s.addConstraint(bad2), UnsatisfiableConstraint);
  s.updateVariables();
  EXPECT_NEAR(a.value(), 5, 1e-9);
  Variable b("b");
  // A new variable tied to a afterwards shows the solver still works: b = 2 * 5 = 10.
  s.addConstraint(Expression(b) == Expression(a) * 2.0);
  s.updateVariables();
  EXPECT_NEAR(b.value(), 10, 1e-9);
}

TEST(UiSolver, RemovingAConstraintRestoresTheWeakerOne) {
  Solver s;
  Variable x("x");
  Constraint weak(Expression(x) - Expression(1.0), Relation::Equal, strength::weak);
  Constraint strong(Expression(x) - Expression(2.0), Relation::Equal, strength::strong);
  // The strong x = 2 beats the weak x = 1; removing the strong one leaves only the weak wish.
  s.addConstraint(weak);
  s.addConstraint(strong);
  s.updateVariables();
  EXPECT_NEAR(x.value(), 2, 1e-9);
  s.removeConstraint(strong);
  s.updateVariables();
  EXPECT_NEAR(x.value(), 1, 1e-9);
  // Removing the same constraint twice is an error, and so is adding a constraint the solver
  // already holds.
  EXPECT_THROW(s.removeConstraint(strong), UnknownConstraint);
  EXPECT_THROW(s.addConstraint(weak), DuplicateConstraint);
}

TEST(UiSolver, EditVariablesFollowSuggestionsWithinBounds) {
  Solver s;
  Variable left("left"), width("width"), right("right");
  // right = left + width, width >= 10 and right <= 100 are all required; left is suggested at
  // strong strength and width is drawn to 50 at medium strength.
  s.addConstraint(Expression(right) == Expression(left) + Expression(width));
  s.addConstraint(Expression(width) >= Expression(10.0));
  s.addConstraint(Expression(right) <= Expression(100.0));
  s.addEditVariable(left, strength::strong);
  s.addConstraint(Constraint(Expression(width) - Expression(50.0), Relation::Equal, strength::medium));
  // For left = 0 and 30, width keeps its 50; at 70 only 100 - 70 = 30 is left, so width shrinks to
  // 30, as max(10, min(50, 100 - l)) gives.
  for (double l : {0.0, 30.0, 70.0}) {
    s.suggestValue(left, l);
    s.updateVariables();
    EXPECT_NEAR(left.value(), l, 1e-9);
    EXPECT_NEAR(width.value(), std::max(10.0, std::min(50.0, 100 - l)), 1e-9) << l;
    EXPECT_LE(right.value(), 100 + 1e-9);
  }
  // A suggestion that would break a required constraint yields (the edit is only strong).
  s.suggestValue(left, 95);
  s.updateVariables();
  // left = 95 would need width = 5; width >= 10 and right <= 100 are required, so left stops at
  // 100 - 10 = 90 and width at 10.
  EXPECT_NEAR(left.value(), 90, 1e-9);
  EXPECT_NEAR(width.value(), 10, 1e-9);
  // An edit variable can be added only once, and never with required strength.
  EXPECT_THROW(s.addEditVariable(left, strength::strong), BadEditVariable);
  EXPECT_THROW(s.addEditVariable(width, strength::required), BadEditVariable);
  s.removeEditVariable(left);
  EXPECT_FALSE(s.hasEditVariable(left));
}

TEST(UiSolver, RefusedRequiredConstraintLeavesNoTrace) {
  // Each case: accepted constraints, one refused, then a constraint that reads the state.
  Variable x("x"), y("y"), z("z");
  // All cases share the variables, but each case builds its own solver, and updateVariables writes
  // that solver's values into them.
  struct Case {
    const char* name;
    std::vector<Constraint> accepted;
    Constraint refused;
    Constraint after;
    double x, y;
  } cases[] = {
      {"lower bound then upper bound",
       {Expression(x) >= Expression(10.0)},
       Expression(x) <= Expression(5.0),
       Expression(y) == Expression(x) + Expression(1.0),
       10,
       11},
      {"equality against a bound",
       {Expression(x) >= Expression(10.0)},
       Expression(x) == Expression(5.0),
       Expression(y) == Expression(x) * 2.0,
       10,
       20},
      {"sum bounded both ways",
       {Expression(x) + Expression(y) <= Expression(10.0), Expression(x) >= Expression(2.0),
        Expression(y) >= Expression(3.0), Constraint(Expression(x) - Expression(4.0), Relation::Equal, strength::weak),
        Constraint(Expression(y), Relation::Equal, strength::weak)},
       Expression(x) + Expression(y) >= Expression(20.0),
       Expression(z) == Expression(x),
       4,
       3},
  };
  // In the third case, the weak wishes x = 4 and y = 0 meet y >= 3 and x + y <= 10, so x keeps 4
  // and y stops at 3; x + y >= 20 cannot hold together with x + y <= 10.
  for (const auto& c : cases) {
    Solver s;
    for (const auto& a : c.accepted) s.addConstraint(a);
    EXPECT_THROW(s.addConstraint(c.refused), UnsatisfiableConstraint) << c.name;
    EXPECT_FALSE(s.hasConstraint(c.refused)) << c.name;
    s.addConstraint(c.after);
    s.updateVariables();
    EXPECT_NEAR(x.value(), c.x, 1e-9) << c.name;
    EXPECT_NEAR(y.value(), c.y, 1e-9) << c.name;
    // Once the conflict is gone the refused constraint is welcome.
    s.removeConstraint(c.accepted.front());
    EXPECT_NO_THROW(s.addConstraint(c.refused)) << c.name;
  }
}

TEST(UiSolver, RemovingAConstraintKeepsARedundantCopyOfIt) {
  // y = x + 2 twice, the second scaled; a weak wish pulls y to 0 once both are gone.
  Solver s;
  Variable x("x"), y("y");
  // The weak wish y = 0, so y falls back to 0 once nothing required fixes it.
  s.addConstraint(Constraint(Expression(y), Relation::Equal, strength::weak));
  s.addConstraint(Expression(x) == Expression(1.0));
  Constraint first = Expression(y) == Expression(x) + Expression(2.0);
  // The same relation as first, scaled by 2; with x = 1 both say y = 3.
  Constraint copy = Expression(y) * 2.0 == Expression(x) * 2.0 + Expression(4.0);
  s.addConstraint(first);
  s.addConstraint(copy);
  // Removing first must not lose y = 3, because the scaled copy still requires it.
  s.removeConstraint(first);
  s.updateVariables();
  EXPECT_NEAR(y.value(), 3, 1e-9);
  s.removeConstraint(copy);
  s.updateVariables();
  EXPECT_NEAR(y.value(), 0, 1e-9);
}

namespace {

// Evaluates an expression at the variables' current values: its constant plus each coefficient
// times its variable's value; a variable named in two terms counts twice.
double evaluate(const Expression& e) {
  double v = e.constant;
  for (const auto& t : e.terms) v += t.coefficient * t.variable.value();
  return v;
}

// How far the current values are from satisfying c.
double violation(const Constraint& c) {
  // Expressions are compared with zero. For <= the positive part is the violation, for >= the
  // negative part, and for == the distance; with v = 3 these give 3, 0 and 3.
  double v = evaluate(c.expression());
  switch (c.relation()) {
    case Relation::LessEqual:
      return std::max(0.0, v);
    case Relation::GreaterEqual:
      return std::max(0.0, -v);
    case Relation::Equal:
      return std::fabs(v);
  }
  return 0;
}

// The quantity the solver minimises: the weighted violation of the non-required constraints.
double objective(const std::vector<Constraint>& cs) {
  double sum = 0;
  for (const auto& c : cs)
    if (c.strength() < strength::required) sum += c.strength() * violation(c);
  return sum;
}

// Builds a solver from scratch and returns the variables' values in the order of vars. It also
// overwrites each variable's value, and it passes UnsatisfiableConstraint on when the required
// constraints cannot all hold. With reversed set, it adds the same constraints last to first.
std::vector<double> freshSolve(const std::vector<Constraint>& cs, const std::vector<Variable>& vars, bool reversed) {
  Solver s;
  if (reversed) {
    for (auto it = cs.rbegin(); it != cs.rend(); ++it) s.addConstraint(*it);
  } else {
    for (const auto& c : cs) s.addConstraint(c);
  }
  s.updateVariables();
  std::vector<double> values;
  for (const auto& v : vars) values.push_back(v.value());
  return values;
}

// Prints a constraint for a failure message as signed terms, the constant and the relation to
// zero, with the strength after @ when it is not required, for example +2*a -1*b +5 <= 0 @1.5.
std::string describe(const Constraint& c) {
  std::ostringstream out;
  for (const auto& t : c.expression().terms) out << std::showpos << t.coefficient << "*" << t.variable.name() << " ";
  out << std::showpos << c.expression().constant;
  out << (c.relation() == Relation::LessEqual ? " <= 0" : c.relation() == Relation::Equal ? " == 0" : " >= 0");
  if (c.strength() < strength::required) out << std::noshowpos << " @" << c.strength();
  return out.str();
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6 * (1 + std::fabs(b[i]))) return false;
  return true;
}

// Small random systems: a few variables, each held near a value by a weak wish of its own
// weight, and constraints of one to three terms with small integer coefficients.
struct RandomSystems {
  // The fixed seed draws the same systems on every run, so a failing sequence repeats.
  std::mt19937 rng{20261214};

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

  // One equality per variable, to an integer in [-20, 20], with a weight in [1, 10], so every
  // variable is pulled toward some value.
  std::vector<Constraint> anchors(const std::vector<Variable>& vars) {
    std::vector<Constraint> out;
    for (const auto& v : vars)
      out.emplace_back(Expression(v) - Expression(double(uniform(-20, 20))), Relation::Equal,
                       strength::create(0, 0, 1, real(1, 10)));
    return out;
  }

  // A constant in [-20, 20] plus one to three terms with coefficients from {-2, -1, 1, 2}; a
  // variable drawn twice adds up its coefficients.
  Constraint constraint(const std::vector<Variable>& vars) {
    Expression e(double(uniform(-20, 20)));
    int terms = uniform(1, 3);
    for (int i = 0; i < terms; ++i) {
      static const double coefficients[] = {-2, -1, 1, 2};
      e = e + Expression(vars[size_t(uniform(0, int(vars.size()) - 1))], coefficients[uniform(0, 3)]);
    }
    static const Relation relations[] = {Relation::LessEqual, Relation::Equal, Relation::GreaterEqual};
    Relation r = relations[uniform(0, 2)];
    // Six kinds in ten give a required constraint; kinds 6, 7 and 8–9 give the three non-required
    // forms of create, each with a weight in [0.5, 2].
    int kind = uniform(0, 9);
    double s = kind < 6    ? strength::required
               : kind == 6 ? strength::create(1, 0, 0, real(0.5, 2))
               : kind == 7 ? strength::create(0, 1, 0, real(0.5, 2))
                           : strength::create(0, 0, 1, real(0.5, 2));
    return Constraint(e, r, s);
  }
};

}  // namespace

TEST(UiSolver, IncrementalChangesAgreeWithAFreshSolveOfTheAcceptedConstraints) {
  RandomSystems gen;
  int refusals = 0, valueChecks = 0;
  // 2000 sequences of 16 steps each give 32000 checked states.
  for (int sequence = 0; sequence < 2000; ++sequence) {
    std::vector<Variable> vars{Variable("a"), Variable("b"), Variable("c")};
    Solver s;
    std::vector<Constraint> accepted = gen.anchors(vars);
    for (const auto& c : accepted) s.addConstraint(c);
    // The anchors stay for the whole sequence, because the removal below picks only indices from
    // anchorCount on.
    const size_t anchorCount = accepted.size();
    // The first variable is also an edit variable; a fresh solver sees its suggestion as a wish.
    const double editStrength = strength::create(0, 1, 0, gen.real(0.5, 2));
    // suggested starts at 0, and editWish states it as the wish vars[0] = suggested at
    // editStrength.
    double suggested = 0;
    auto editWish = [&] {
      return Constraint(Expression(vars[0]) - Expression(suggested), Relation::Equal, editStrength);
    };
    s.addEditVariable(vars[0], editStrength);
    std::vector<std::pair<const char*, Constraint>> steps;
    // The history starts with the anchors, so a failure message can replay the whole sequence.
    for (const auto& c : accepted) steps.emplace_back("add", c);
    auto history = [&] {  // formatted only when a check fails
      std::string out = "sequence " + std::to_string(sequence) + ":\n";
      for (const auto& [what, c] : steps) out += std::string("  ") + what + " " + describe(c) + "\n";
      return out;
    };
    for (int step = 0; step < 16; ++step) {
      // About one step in six suggests a new value. Otherwise, when non-anchor constraints exist,
      // one step in four removes one of them, and every remaining step adds a fresh random
      // constraint.
      if (gen.uniform(0, 5) == 0) {
        suggested = gen.uniform(-20, 20);
        s.suggestValue(vars[0], suggested);
        steps.emplace_back("suggest", editWish());
      } else if (accepted.size() > anchorCount && gen.uniform(0, 3) == 0) {
        size_t i = anchorCount + size_t(gen.uniform(0, int(accepted.size() - anchorCount) - 1));
        s.removeConstraint(accepted[i]);
        ASSERT_FALSE(s.hasConstraint(accepted[i]));
        steps.emplace_back("remove", accepted[i]);
        accepted.erase(accepted.begin() + long(i));
      } else {
        Constraint c = gen.constraint(vars);
        try {
          s.addConstraint(c);
          accepted.push_back(c);
          steps.emplace_back("add", c);
        } catch (const UnsatisfiableConstraint&) {
          ++refusals;
          steps.emplace_back("refuse", c);
          ASSERT_FALSE(s.hasConstraint(c));
          // A refusal is right only if the accepted set and c together cannot hold.
          std::vector<Constraint> with = accepted;
          with.push_back(editWish());
          with.push_back(c);
          EXPECT_THROW(freshSolve(with, vars, false), UnsatisfiableConstraint) << "refused a satisfiable constraint\n"
                                                                               << history();
        }
      }
      // This is needed after a refusal too: freshSolve has written its own values into the
      // variables, and this writes the incremental solver's values back.
      s.updateVariables();
      std::vector<double> incremental;
      for (const auto& v : vars) incremental.push_back(v.value());
      for (const auto& c : accepted) {
        if (c.strength() >= strength::required) {
          ASSERT_LT(violation(c), 1e-6) << "an accepted required constraint is broken\n" << history();
        }
      }
      // The accepted constraints plus the edit wish make up the whole problem as the incremental
      // solver sees it.
      std::vector<Constraint> wishes = accepted;
      wishes.push_back(editWish());
      // Computed before freshSolve, because freshSolve writes its values into the same variables;
      // freshObjective below is the same call made afterwards, so it reads the fresh values.
      double incrementalObjective = objective(wishes);

      std::vector<double> fresh = freshSolve(wishes, vars, false);
      double freshObjective = objective(wishes);
      ASSERT_NEAR(incrementalObjective, freshObjective, 1e-6 * (1 + freshObjective)) << history();
      // Other values are right only where the best solution is not unique: where two orders of
      // adding give one answer, take it as unique.
      if (!sameValues(incremental, fresh)) {
        // If a second fresh solve in reverse order agrees with the first, the optimum was unique,
        // and the incremental values that differ from it are wrong.
        ASSERT_FALSE(sameValues(freshSolve(wishes, vars, true), fresh)) << "values differ\n" << history();
      } else {
        ++valueChecks;
      }
    }
  }
  // The generator must exercise what the test is about.
  EXPECT_GT(refusals, 1500);
  // More than half of the 32000 states must be checked value by value, not only by objective.
  EXPECT_GT(valueChecks, 16000);
}
