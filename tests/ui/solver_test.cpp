#include <gtest/gtest.h>
#include <kit/ui/Solver.h>

using namespace kit::solver;

TEST(UiSolver, RequiredEqualitiesAndInequalities) {
  Solver s;
  Variable x("x"), y("y");
  s.addConstraint(Expression(x) + Expression(y) == Expression(100.0));
  s.addConstraint(Expression(x) >= Expression(y) * 3.0);  // multiplier on the right
  s.addConstraint(Constraint(Expression(x) - Expression(60.0), Relation::Equal, strength::weak));
  s.updateVariables();
  // x >= 3y and x + y = 100 -> x >= 75; the weak wish x = 60 yields.
  EXPECT_NEAR(x.value(), 75, 1e-9);
  EXPECT_NEAR(y.value(), 25, 1e-9);
}

TEST(UiSolver, StrongerPriorityWinsAConflict) {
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
  s.addConstraint(Expression(a) == Expression(5.0));
  Constraint bad = Expression(a) == Expression(6.0);
  EXPECT_THROW(s.addConstraint(bad), UnsatisfiableConstraint);
  EXPECT_FALSE(s.hasConstraint(bad));
  Constraint bad2 = Expression(a) >= Expression(7.0);
  EXPECT_THROW(s.addConstraint(bad2), UnsatisfiableConstraint);
  s.updateVariables();
  EXPECT_NEAR(a.value(), 5, 1e-9);
  Variable b("b");
  s.addConstraint(Expression(b) == Expression(a) * 2.0);
  s.updateVariables();
  EXPECT_NEAR(b.value(), 10, 1e-9);
}

TEST(UiSolver, RemovingAConstraintRestoresTheWeakerOne) {
  Solver s;
  Variable x("x");
  Constraint weak(Expression(x) - Expression(1.0), Relation::Equal, strength::weak);
  Constraint strong(Expression(x) - Expression(2.0), Relation::Equal, strength::strong);
  s.addConstraint(weak);
  s.addConstraint(strong);
  s.updateVariables();
  EXPECT_NEAR(x.value(), 2, 1e-9);
  s.removeConstraint(strong);
  s.updateVariables();
  EXPECT_NEAR(x.value(), 1, 1e-9);
  EXPECT_THROW(s.removeConstraint(strong), UnknownConstraint);
  EXPECT_THROW(s.addConstraint(weak), DuplicateConstraint);
}

TEST(UiSolver, EditVariablesFollowSuggestionsWithinBounds) {
  Solver s;
  Variable left("left"), width("width"), right("right");
  s.addConstraint(Expression(right) == Expression(left) + Expression(width));
  s.addConstraint(Expression(width) >= Expression(10.0));
  s.addConstraint(Expression(right) <= Expression(100.0));
  s.addEditVariable(left, strength::strong);
  s.addConstraint(Constraint(Expression(width) - Expression(50.0), Relation::Equal, strength::medium));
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
  EXPECT_NEAR(left.value(), 90, 1e-9);
  EXPECT_NEAR(width.value(), 10, 1e-9);
  EXPECT_THROW(s.addEditVariable(left, strength::strong), BadEditVariable);
  EXPECT_THROW(s.addEditVariable(width, strength::required), BadEditVariable);
  s.removeEditVariable(left);
  EXPECT_FALSE(s.hasEditVariable(left));
}
