// An incremental linear-arithmetic constraint solver of the Cassowary family: equalities and
// inequalities with strengths, solved by the dual simplex method over a tableau that is kept
// between edits, so adding, removing and re-suggesting constraints does not start over.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit::solver {

namespace strength {
constexpr double required = 1001001000.0;
inline double create(double a, double b, double c, double w = 1.0) {
  auto clip = [](double v) { return v < 0 ? 0 : (v > 1000 ? 1000 : v); };
  return clip(a * w) * 1000000.0 + clip(b * w) * 1000.0 + clip(c * w);
}
inline const double strong = create(1, 0, 0);
inline const double medium = create(0, 1, 0);
inline const double weak = create(0, 0, 1);
// Layout priorities 1..1000 (1000 = required).
inline double fromPriority(double p) { return p >= 1000 ? required : create(0, p, 0); }
}  // namespace strength

class Variable {
 public:
  explicit Variable(std::string name = "") : d_(std::make_shared<Data>()) { d_->name = std::move(name); }
  double value() const { return d_->value; }
  void setValue(double v) { d_->value = v; }
  const std::string& name() const { return d_->name; }
  bool operator<(const Variable& o) const { return d_ < o.d_; }
  bool operator==(const Variable& o) const { return d_ == o.d_; }

 private:
  struct Data {
    std::string name;
    double value = 0;
  };
  std::shared_ptr<Data> d_;
};

struct Term {
  Variable variable;
  double coefficient = 1;
};

struct Expression {
  std::vector<Term> terms;
  double constant = 0;
  Expression() = default;
  Expression(double c) : constant(c) {}
  Expression(const Variable& v, double coef = 1, double c = 0) : terms{{v, coef}}, constant(c) {}
};

Expression operator+(Expression a, const Expression& b);
Expression operator-(Expression a, const Expression& b);
Expression operator*(Expression a, double k);
inline Expression operator*(double k, Expression a) { return std::move(a) * k; }
inline Expression operator-(const Variable& v, const Expression& e) { return Expression(v) - e; }
inline Expression operator+(const Variable& v, const Expression& e) { return Expression(v) + e; }
inline Expression operator*(const Variable& v, double k) { return Expression(v, k); }

enum class Relation { LessEqual, Equal, GreaterEqual };

// expression <relation> 0
class Constraint {
 public:
  Constraint() = default;
  Constraint(const Expression& e, Relation op, double strength = strength::required);
  const Expression& expression() const { return d_->expr; }
  Relation relation() const { return d_->op; }
  double strength() const { return d_->strength; }
  bool isNull() const { return !d_; }
  bool operator<(const Constraint& o) const { return d_ < o.d_; }
  bool operator==(const Constraint& o) const { return d_ == o.d_; }

 private:
  struct Data {
    Expression expr;
    Relation op;
    double strength;
  };
  std::shared_ptr<Data> d_;
};

Constraint operator==(const Expression& a, const Expression& b);
Constraint operator<=(const Expression& a, const Expression& b);
Constraint operator>=(const Expression& a, const Expression& b);
inline Constraint operator|(const Constraint& c, double s) { return Constraint(c.expression(), c.relation(), s); }

struct UnsatisfiableConstraint : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UnknownConstraint : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct DuplicateConstraint : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct BadEditVariable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Solver {
 public:
  Solver();
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Throws UnsatisfiableConstraint for a required constraint that conflicts with the
  // required constraints already added. The solver is then left as it was: the same
  // constraints, and a solution as good as before (the same one where only one is best).
  void addConstraint(const Constraint& c);
  void removeConstraint(const Constraint& c);
  bool hasConstraint(const Constraint& c) const;
  // Edit variables take suggested values with a (non-required) strength.
  void addEditVariable(const Variable& v, double strength);
  void removeEditVariable(const Variable& v);
  bool hasEditVariable(const Variable& v) const;
  void suggestValue(const Variable& v, double value);
  // Copies the solution into the variables.
  void updateVariables();
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit::solver
