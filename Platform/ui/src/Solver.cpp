/*
 * Keeps a simplex tableau that solves linear equalities and inequalities with strengths: required
 * constraints hold exactly, and weaker ones are violated only as far as their strength-weighted
 * error allows. Expressions are built with the operators below and turned into Constraints that
 * merge repeated variables. Solver's Impl translates each Constraint into a Row over internal
 * Symbols, pivots that row into the basis and re-optimizes the weighted objective. Edit variables
 * are soft equalities whose constant suggestValue shifts, after which dualOptimize restores
 * feasibility without rebuilding. Variables receive their solved values from updateVariables.
 */
#include "kit/ui/Solver.h"

#include <cmath>
#include <limits>

namespace kit::solver {

Expression operator+(Expression a, const Expression& b) {
  // Terms are appended, not merged, so x + x holds two x terms; the Constraint constructor folds
  // them together.
  a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
  a.constant += b.constant;
  return a;
}
Expression operator-(Expression a, const Expression& b) {
  // Appends b's terms with negated coefficients, so for a = x + 3 and b = y + 1 the result is x -
  // y + 2.
  for (const auto& t : b.terms) a.terms.push_back({t.variable, -t.coefficient});
  a.constant -= b.constant;
  return a;
}
Expression operator*(Expression a, double k) {
  for (auto& t : a.terms) t.coefficient *= k;
  a.constant *= k;
  return a;
}

Constraint::Constraint(const Expression& e, Relation op, double s) : d_(std::make_shared<Data>()) {
  // Merge duplicate variables so the tableau sees each once.
  std::map<Variable, double> merged;
  // order records each variable at its first appearance, so the merged terms keep the expression's
  // order: x + 2y + 3x becomes 4x + 2y. A sum that cancels to zero stays as a zero term, and
  // createRow skips it.
  std::vector<Variable> order;
  for (const auto& t : e.terms) {
    if (!merged.count(t.variable)) order.push_back(t.variable);
    merged[t.variable] += t.coefficient;
  }
  for (const auto& v : order) d_->expr.terms.push_back({v, merged[v]});
  d_->expr.constant = e.constant;
  d_->op = op;
  // Clamps strength into [0, required]: a negative value becomes 0, and anything at or above
  // required becomes exactly required, which is the value the row builder compares against.
  d_->strength = s >= strength::required ? strength::required : std::max(0.0, s);
}

// Each relation is stored as one side minus the other, compared against zero, so a <= b becomes a
// - b <= 0.
Constraint operator==(const Expression& a, const Expression& b) { return {a - b, Relation::Equal}; }
Constraint operator<=(const Expression& a, const Expression& b) { return {a - b, Relation::LessEqual}; }
Constraint operator>=(const Expression& a, const Expression& b) { return {a - b, Relation::GreaterEqual}; }

namespace {

// Coefficients and constants below this magnitude count as zero, which keeps rounding residue out
// of the tableau.
constexpr double kEps = 1.0e-8;
bool nearZero(double v) { return std::fabs(v) < kEps; }

enum class SymType { Invalid, External, Slack, Error, Dummy };

// Symbols compare by id alone. Ids come from Impl::tick, which starts at 1, so a default Symbol
// with id 0 and Invalid type means no symbol.
struct Symbol {
  unsigned long id = 0;
  SymType type = SymType::Invalid;
  bool valid() const { return type != SymType::Invalid; }
  bool operator<(const Symbol& o) const { return id < o.id; }
  bool operator==(const Symbol& o) const { return id == o.id; }
};

// A row reads basic = constant + sum of coefficient times symbol. Its cells never hold a near-zero
// coefficient, because insert erases such entries.
struct Row {
  std::map<Symbol, double> cells;
  double constant = 0;

  Row() = default;
  explicit Row(double c) : constant(c) {}
  double add(double v) { return constant += v; }
  void insert(const Symbol& s, double coef = 1.0) {
    double& c = cells[s];
    c += coef;
    if (nearZero(c)) cells.erase(s);
  }
  void insert(const Row& other, double coef = 1.0) {
    constant += other.constant * coef;
    for (const auto& [s, c] : other.cells) insert(s, c * coef);
  }
  void remove(const Symbol& s) { cells.erase(s); }
  void reverseSign() {
    constant = -constant;
    for (auto& [s, c] : cells) c = -c;
  }
  void solveFor(const Symbol& s) {
    // Treats the row as 0 = constant + c*s + rest and rewrites it as s = -(constant + rest)/c with
    // s removed; a constant of 4 with 2s gives a new constant of -2. s must be present in cells,
    // because a missing entry would read as zero.
    double coef = -1.0 / cells[s];
    cells.erase(s);
    constant *= coef;
    for (auto& [k, c] : cells) c *= coef;
  }
  void solveFor(const Symbol& lhs, const Symbol& rhs) {
    // The row currently defines lhs. Adding lhs with -1 and then solving for rhs makes the row
    // define rhs instead, which is the pivot step.
    insert(lhs, -1.0);
    solveFor(rhs);
  }
  double coefficientFor(const Symbol& s) const {
    auto it = cells.find(s);
    return it == cells.end() ? 0.0 : it->second;
  }
  void substitute(const Symbol& s, const Row& row) {
    // Replaces s with row scaled by s's coefficient; rows that do not mention s are left
    // untouched.
    auto it = cells.find(s);
    if (it == cells.end()) return;
    double coef = it->second;
    cells.erase(it);
    insert(row, coef);
  }
};

// marker is the symbol used later to remove the constraint; other is the error of a soft
// inequality or the minus error of a soft equality, and stays invalid otherwise.
struct Tag {
  Symbol marker, other;
};

struct EditInfo {
  Tag tag;
  Constraint constraint;
  double constant = 0;
};

}  // namespace

struct Solver::Impl {
  // cns holds the tag of each added constraint; vars gives each variable one External symbol; rows
  // is keyed by its basic symbol; infeasible queues basic symbols whose constant went negative;
  // artificial exists only inside addWithArtificial.
  std::map<Constraint, Tag> cns;
  std::map<Variable, Symbol> vars;
  using Rows = std::map<Symbol, std::unique_ptr<Row>>;
  Rows rows;
  std::map<Variable, EditInfo> edits;
  std::vector<Symbol> infeasible;
  std::unique_ptr<Row> objective = std::make_unique<Row>();
  std::unique_ptr<Row> artificial;
  unsigned long tick = 1;

  Symbol make(SymType t) { return {tick++, t}; }

  Symbol varSymbol(const Variable& v) {
    auto it = vars.find(v);
    if (it != vars.end()) return it->second;
    Symbol s = make(SymType::External);
    vars[v] = s;
    return s;
  }

  std::unique_ptr<Row> createRow(const Constraint& c, Tag& tag) {
    const Expression& e = c.expression();
    // Variables that are already basic are replaced by their rows, so the new row mentions only
    // non-basic symbols. For x <= 10, stored as x - 10 <= 0, the row is x - 10 + slack; its
    // constant is negative, so it is flipped to 10 - x - slack, and every new row starts with a
    // non-negative constant.
    auto row = std::make_unique<Row>(e.constant);
    for (const auto& t : e.terms) {
      if (nearZero(t.coefficient)) continue;
      Symbol s = varSymbol(t.variable);
      auto it = rows.find(s);
      if (it != rows.end())
        row->insert(*it->second, t.coefficient);
      else
        row->insert(s, t.coefficient);
    }
    switch (c.relation()) {
      case Relation::LessEqual:
      case Relation::GreaterEqual: {
        double coef = c.relation() == Relation::LessEqual ? 1.0 : -1.0;
        Symbol slack = make(SymType::Slack);
        tag.marker = slack;
        row->insert(slack, coef);
        // A soft inequality gets an error symbol opposite the slack, weighted by strength in the
        // objective, so violating the constraint costs in proportion to its strength.
        if (c.strength() < strength::required) {
          Symbol err = make(SymType::Error);
          tag.other = err;
          row->insert(err, -coef);
          objective->insert(err, c.strength());
        }
        break;
      }
      case Relation::Equal: {
        // A soft equality splits its violation into plus and minus errors, both weighted in the
        // objective. A required one gets a dummy instead, which is never chosen to enter the
        // basis.
        if (c.strength() < strength::required) {
          Symbol plus = make(SymType::Error), minus = make(SymType::Error);
          tag.marker = plus;
          tag.other = minus;
          row->insert(plus, -1.0);
          row->insert(minus, 1.0);
          objective->insert(plus, c.strength());
          objective->insert(minus, c.strength());
        } else {
          Symbol dummy = make(SymType::Dummy);
          tag.marker = dummy;
          row->insert(dummy);
        }
        break;
      }
    }
    if (row->constant < 0.0) row->reverseSign();
    return row;
  }

  static Symbol chooseSubject(const Row& row, const Tag& tag) {
    // Any external symbol may be solved for. Otherwise only a slack or error from this
    // constraint's tag with a negative coefficient qualifies, because solving for it against the
    // non-negative constant keeps it non-negative. Invalid means no such symbol exists.
    for (const auto& [s, c] : row.cells)
      if (s.type == SymType::External) return s;
    auto pivotable = [](const Symbol& s) { return s.type == SymType::Slack || s.type == SymType::Error; };
    if (pivotable(tag.marker) && row.coefficientFor(tag.marker) < 0.0) return tag.marker;
    if (pivotable(tag.other) && row.coefficientFor(tag.other) < 0.0) return tag.other;
    return {};
  }

  static bool allDummies(const Row& row) {
    // Also returns true for an empty row.
    for (const auto& [s, c] : row.cells)
      if (s.type != SymType::Dummy) return false;
    return true;
  }

  static Symbol anyPivotable(const Row& row) {
    for (const auto& [s, c] : row.cells)
      if (s.type == SymType::Slack || s.type == SymType::Error) return s;
    return {};
  }

  void substitute(const Symbol& s, const Row& row) {
    for (auto& [k, r] : rows) {
      r->substitute(s, row);
      // External rows are unrestricted and are never queued. A symbol may be queued more than
      // once; dualOptimize skips entries that are no longer negative.
      if (k.type != SymType::External && r->constant < 0.0) infeasible.push_back(k);
    }
    objective->substitute(s, row);
    if (artificial) artificial->substitute(s, row);
  }

  Symbol enteringSymbol(const Row& obj) const {
    // Map order makes this the lowest-id non-dummy symbol with a negative objective coefficient.
    for (const auto& [s, c] : obj.cells)
      if (s.type != SymType::Dummy && c < 0.0) return s;
    return {};
  }

  void optimize(Row& obj) {
    // Pivots while some symbol can lower obj. The leaving row is the restricted row with a
    // negative entering coefficient and the smallest -constant/c: constant 6 with coefficient -2
    // gives 3. This choice keeps every constant non-negative. The loop stops after 100000 pivots.
    for (int guard = 0; guard < 100000; ++guard) {
      Symbol entering = enteringSymbol(obj);
      if (!entering.valid()) return;
      double ratio = std::numeric_limits<double>::max();
      auto leaving = rows.end();
      for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (it->first.type == SymType::External) continue;
        double c = it->second->coefficientFor(entering);
        if (c < 0.0) {
          double r = -it->second->constant / c;
          if (r < ratio) {
            ratio = r;
            leaving = it;
          }
        }
      }
      // No restricted row limits the entering symbol, so the objective could fall without bound.
      if (leaving == rows.end()) throw std::runtime_error("constraint solver: objective is unbounded");
      Symbol leavingSym = leaving->first;
      std::unique_ptr<Row> row = std::move(leaving->second);
      rows.erase(leaving);
      row->solveFor(leavingSym, entering);
      substitute(entering, *row);
      rows[entering] = std::move(row);
    }
  }

  void dualOptimize() {
    // Each queued row that is still negative leaves the basis. The entering symbol is the
    // non-dummy with a positive coefficient and the smallest ratio of objective coefficient to c,
    // so the objective stays optimal while feasibility returns.
    while (!infeasible.empty()) {
      Symbol leaving = infeasible.back();
      infeasible.pop_back();
      auto it = rows.find(leaving);
      if (it == rows.end() || nearZero(it->second->constant) || it->second->constant >= 0.0) continue;
      Row& row = *it->second;
      Symbol entering;
      double ratio = std::numeric_limits<double>::max();
      for (const auto& [s, c] : row.cells) {
        if (c > 0.0 && s.type != SymType::Dummy) {
          double r = objective->coefficientFor(s) / c;
          if (r < ratio) {
            ratio = r;
            entering = s;
          }
        }
      }
      if (!entering.valid()) throw std::runtime_error("constraint solver: dual optimise failed");
      std::unique_ptr<Row> owned = std::move(it->second);
      rows.erase(it);
      owned->solveFor(leaving, entering);
      substitute(entering, *owned);
      rows[entering] = std::move(owned);
    }
  }

  // Adds row through an artificial variable driven to zero. False when it cannot reach zero:
  // the artificial row is then taken out again, so the tableau holds the constraints it held
  // before (in another basis) and the caller re-optimises.
  bool addWithArtificial(const Row& row) {
    // art is typed Slack, so the pivot code treats it as restricted.
    Symbol art = make(SymType::Slack);
    rows[art] = std::make_unique<Row>(row);
    // The artificial objective starts as a copy of the row, so minimising it drives art's value
    // toward zero; substitute keeps it current through every pivot.
    artificial = std::make_unique<Row>(row);
    optimize(*artificial);
    bool success = nearZero(artificial->constant);
    artificial.reset();
    if (!success) {
      // A positive minimum leaves art basic, and its row never served as a pivot, so the
      // refused row's own symbols live only there.
      eliminate(art);
      return false;
    }
    auto it = rows.find(art);
    if (it != rows.end()) {
      std::unique_ptr<Row> r = std::move(it->second);
      rows.erase(it);
      // An empty row means art equals zero with nothing left to tie; dropping the row is enough.
      if (r->cells.empty()) return true;
      Symbol entering = anyPivotable(*r);
      // With no slack or error available to pivot on, the row is reported as refused.
      if (!entering.valid()) return false;
      r->solveFor(art, entering);
      substitute(entering, *r);
      rows[entering] = std::move(r);
    }
    // art is now non-basic, and clearing its column fixes it at zero everywhere.
    for (auto& [k, r] : rows) r->remove(art);
    objective->remove(art);
    return true;
  }

  // Takes sym out of the tableau: drops its row, pivoting it into the basis first if needed.
  void eliminate(const Symbol& sym) {
    // A basic sym only needs its row dropped.
    auto it = rows.find(sym);
    if (it != rows.end()) {
      rows.erase(it);
      return;
    }
    it = markerLeavingRow(sym);
    if (it == rows.end()) throw std::runtime_error("constraint solver: no leaving row");
    Symbol leavingSym = it->first;
    std::unique_ptr<Row> row = std::move(it->second);
    rows.erase(it);
    // sym enters the basis, and the row is discarded instead of stored, which removes the
    // constraint that row encoded.
    row->solveFor(leavingSym, sym);
    substitute(sym, *row);
  }

  // The row to pivot marker into before its row is dropped, chosen so every restricted row stays
  // feasible. A basic dummy is a redundant required equality (its row holds only dummies, at
  // zero): it takes over from the marker, as any other choice would let it drift off zero.
  Rows::iterator markerLeavingRow(const Symbol& marker) {
    // Preference order: a basic dummy first, then the restricted row with a negative coefficient
    // and the smallest -constant/c, then the restricted row with a positive coefficient and the
    // smallest constant/c, and finally the last external row seen.
    double r1 = std::numeric_limits<double>::max(), r2 = r1;
    auto first = rows.end(), second = rows.end(), third = rows.end();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      double c = it->second->coefficientFor(marker);
      if (c == 0.0) continue;
      if (it->first.type == SymType::Dummy) return it;
      if (it->first.type == SymType::External) {
        third = it;
      } else if (c < 0.0) {
        double r = -it->second->constant / c;
        if (r < r1) {
          r1 = r;
          first = it;
        }
      } else {
        double r = it->second->constant / c;
        if (r < r2) {
          r2 = r;
          second = it;
        }
      }
    }
    if (first != rows.end()) return first;
    if (second != rows.end()) return second;
    return third;
  }

  void removeMarkerEffects(const Symbol& marker, double s) {
    // Cancels the error's weight s in the objective. If the error is basic, its row is subtracted
    // instead, because the objective must not mention a basic symbol.
    auto it = rows.find(marker);
    if (it != rows.end())
      objective->insert(*it->second, -s);
    else
      objective->insert(marker, -s);
  }
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;

void Solver::addConstraint(const Constraint& c) {
  auto& d = *impl_;
  if (d.cns.count(c)) throw DuplicateConstraint("constraint already added");
  Tag tag;
  std::unique_ptr<Row> row = d.createRow(c, tag);
  Symbol subject = Impl::chooseSubject(*row, tag);
  // A row holding only dummies mentions no variables: it is redundant if its constant is zero and
  // contradictory otherwise.
  if (!subject.valid() && Impl::allDummies(*row)) {
    if (!nearZero(row->constant)) throw UnsatisfiableConstraint("unsatisfiable required constraint");
    subject = tag.marker;
  }
  if (!subject.valid()) {
    if (!d.addWithArtificial(*row)) {
      // Re-optimises before throwing, so the tableau is left at an optimum for the constraints it
      // already held; the tag of the refused constraint is never recorded.
      d.optimize(*d.objective);
      throw UnsatisfiableConstraint("unsatisfiable required constraint");
    }
  } else {
    row->solveFor(subject);
    d.substitute(subject, *row);
    d.rows[subject] = std::move(row);
  }
  // The tag is recorded only after the row is in place, so any throw above leaves the constraint
  // unknown to hasConstraint and removeConstraint.
  d.cns[c] = tag;
  d.optimize(*d.objective);
}

void Solver::removeConstraint(const Constraint& c) {
  auto& d = *impl_;
  auto it = d.cns.find(c);
  if (it == d.cns.end()) throw UnknownConstraint("constraint not added");
  Tag tag = it->second;
  d.cns.erase(it);
  // Soft errors lose their objective weight before the marker's row is removed.
  if (tag.marker.type == SymType::Error) d.removeMarkerEffects(tag.marker, c.strength());
  if (tag.other.type == SymType::Error) d.removeMarkerEffects(tag.other, c.strength());
  d.eliminate(tag.marker);
  d.optimize(*d.objective);
}

bool Solver::hasConstraint(const Constraint& c) const { return impl_->cns.count(c) > 0; }

void Solver::addEditVariable(const Variable& v, double s) {
  auto& d = *impl_;
  if (d.edits.count(v)) throw BadEditVariable("edit variable already added");
  if (s >= strength::required) throw BadEditVariable("an edit variable cannot be required");
  // An edit is a soft equality v == 0; its constant starts at 0, matching the constant stored in
  // EditInfo.
  Constraint c(Expression(v), Relation::Equal, s);
  addConstraint(c);
  // d.cns[c] holds the tag that addConstraint just recorded.
  d.edits[v] = EditInfo{d.cns[c], c, 0.0};
}

void Solver::removeEditVariable(const Variable& v) {
  auto& d = *impl_;
  auto it = d.edits.find(v);
  if (it == d.edits.end()) throw BadEditVariable("unknown edit variable");
  removeConstraint(it->second.constraint);
  d.edits.erase(v);
}

bool Solver::hasEditVariable(const Variable& v) const { return impl_->edits.count(v) > 0; }

void Solver::suggestValue(const Variable& v, double value) {
  auto& d = *impl_;
  auto it = d.edits.find(v);
  if (it == d.edits.end()) throw BadEditVariable("unknown edit variable");
  EditInfo& info = it->second;
  // Only the change since the last suggestion is applied: moving from 10 to 15 gives a delta of 5.
  double delta = value - info.constant;
  info.constant = value;
  // If the plus error is basic, its row absorbs -delta directly; otherwise the minus error's row
  // absorbs +delta.
  auto r = d.rows.find(info.tag.marker);
  if (r != d.rows.end()) {
    if (r->second->add(-delta) < 0.0) d.infeasible.push_back(r->first);
    d.dualOptimize();
    return;
  }
  r = d.rows.find(info.tag.other);
  if (r != d.rows.end()) {
    if (r->second->add(delta) < 0.0) d.infeasible.push_back(r->first);
    d.dualOptimize();
    return;
  }
  // When neither error is basic, every row that mentions the marker shifts by delta times its
  // coefficient, and restricted rows that go negative are queued.
  for (auto& [s, row] : d.rows) {
    double c = row->coefficientFor(info.tag.marker);
    if (c != 0.0 && row->add(delta * c) < 0.0 && s.type != SymType::External) d.infeasible.push_back(s);
  }
  d.dualOptimize();
}

void Solver::updateVariables() {
  for (auto& [v, s] : impl_->vars) {
    auto it = impl_->rows.find(s);
    // Map keys are const, so the cast is needed to store the value. A variable that is not basic
    // sits at 0.
    const_cast<Variable&>(v).setValue(it == impl_->rows.end() ? 0.0 : it->second->constant);
  }
}

// Drops every constraint, edit variable and symbol; Variables keep whatever values they were last
// given.
void Solver::reset() { impl_ = std::make_unique<Impl>(); }

}  // namespace kit::solver
