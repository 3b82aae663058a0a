/*
 * Provides shape utilities for landmark fitting. These include a per-landmark table of mirror
 * partners and contour neighbours, and cv::Mat helpers that treat each row as an x,y point and
 * skip rows flagged missing. A weighted similarity fit between two shapes, conversion from known
 * point counts to 17 points and trace output round it out. Functions that return a new shape first
 * copy it to CV_64F through shape_clone, so only the _inplace functions change their argument.
 * Trace output goes to stdout, trace_log_stream or both, according to two globals.
 */
#include "faceengine/shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "faceengine/asm_model.h"

namespace faceengine {

// ---------------------------------------------------------------- landmark table

namespace {

// Built at compile time: every entry starts with its three index fields at -1 and its last field
// at 0.0 for points 13 to 27 and 1.0 otherwise; the partner, prev and next fields are then filled
// only for the points listed.
constexpr std::array<LandmarkInfo, kLandmarkCount> build_landmark_table() {
  std::array<LandmarkInfo, kLandmarkCount> t{};
  for (int i = 0; i < kLandmarkCount; ++i) t[i] = {-1, -1, -1, (i >= 13 && i <= 27) ? 0.0 : 1.0};
  constexpr int pairs[][2] = {{0, 12},  {1, 11},  {2, 10},  {3, 9},   {4, 8},   {5, 7},   {13, 15}, {16, 23}, {17, 24},
                              {18, 25}, {19, 26}, {20, 27}, {21, 22}, {28, 29}, {30, 40}, {31, 41}, {32, 42}, {33, 43},
                              {34, 44}, {35, 45}, {36, 46}, {37, 47}, {38, 39}, {48, 50}, {51, 53}, {54, 58}, {55, 57},
                              {59, 65}, {60, 64}, {61, 63}, {66, 68}, {69, 71}, {72, 76}, {73, 75}};
  // Each pair is written both ways, so the partner of a listed point's partner is the point
  // itself, for example 0 and 12.
  for (const auto& p : pairs) {
    t[p[0]].partner = p[1];
    t[p[1]].partner = p[0];
  }
  constexpr int nb[][3] = {
      {0, 1, 30},   {12, 11, 40}, {13, 12, 14}, {15, 0, 14},  {16, 17, 21}, {18, 0, 17},  {20, 19, 21}, {21, 1, 11},
      {22, 1, 11},  {23, 22, 24}, {25, 12, 24}, {27, 22, 26}, {28, 26, 39}, {29, 19, 38}, {30, 32, 36}, {34, 32, 36},
      {37, 30, 36}, {38, 34, 30}, {39, 44, 40}, {40, 42, 46}, {44, 42, 46}, {47, 40, 46}, {48, 40, 62}, {49, 1, 11},
      {50, 30, 62}, {51, 1, 11},  {52, 1, 11},  {53, 1, 11},  {54, 40, 62}, {55, 1, 11},  {57, 1, 11},  {58, 30, 62},
      {59, 61, 74}, {60, 59, 61}, {64, 63, 65}, {65, 63, 74}, {66, 65, 67}, {68, 59, 67}, {69, 59, 70}, {71, 65, 70},
      {72, 65, 73}, {73, 72, 74}, {75, 74, 76}, {76, 59, 75}};
  // Points absent from nb keep -1, which asm_landmark_neighbours replaces with wrapped i-1 and
  // i+1.
  for (const auto& n : nb) {
    t[n[0]].prev = n[1];
    t[n[0]].next = n[2];
  }
  return t;
}

constexpr auto kLandmarkTable = build_landmark_table();

const double kShape17Reference[17 * 2] = {
    -44.2, 43.4,  39.0, 48.1, -32.7, -41.6, 37.2, -37.7, -74.6, 57.6,  -22.0, 63.3, 14.8, 65.3, 67.6,  65.6, -59.2,
    40.4,  -28.4, 42.0, 23.6, 44.9,  54.3,  46.8, -0.2,  5.2,   -13.8, -4.3,  14.4, -2.7, 1.6,  -27.7, 3.3,  -56.3};

}  // namespace

// Copies the constexpr table entry by entry into an ordinary exported array.
const LandmarkInfo asm_landmark_table[kLandmarkCount] = {
#define ROW(i) kLandmarkTable[i]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),  ROW(10), ROW(11), ROW(12),
    ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23), ROW(24), ROW(25),
    ROW(26), ROW(27), ROW(28), ROW(29), ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35), ROW(36), ROW(37), ROW(38),
    ROW(39), ROW(40), ROW(41), ROW(42), ROW(43), ROW(44), ROW(45), ROW(46), ROW(47), ROW(48), ROW(49), ROW(50), ROW(51),
    ROW(52), ROW(53), ROW(54), ROW(55), ROW(56), ROW(57), ROW(58), ROW(59), ROW(60), ROW(61), ROW(62), ROW(63), ROW(64),
    ROW(65), ROW(66), ROW(67), ROW(68), ROW(69), ROW(70), ROW(71), ROW(72), ROW(73), ROW(74), ROW(75), ROW(76),
#undef ROW
};

const cv::Mat& shape17_reference() {
  // Wraps the static array without copying; callers must not write through the returned Mat.
  static const cv::Mat ref(17, 2, CV_64F, const_cast<double*>(kShape17Reference));
  return ref;
}

double shape_coord_mean(const cv::Mat& s, int i, int j, int c) {
  return (s.at<double>(i, c) + s.at<double>(j, c)) / 2.0;
}

// Uses the table's neighbours when they exist and are below n, otherwise wraps to i-1 and i+1 mod
// n. For example, i=0 with n=17 keeps prev 1, but its next 30 is not below 17, so next becomes 1.
void asm_landmark_neighbours(int i, int n, int* prev, int* next) {
  int p = -1, q = -1;
  if (i >= 0 && i < kLandmarkCount) {
    p = asm_landmark_table[i].prev;
    q = asm_landmark_table[i].next;
  }
  // An n of zero or less is treated as 1 so that the modulo cannot divide by zero.
  if (n <= 0) n = 1;
  if (p < 0 || p >= n) p = (i + n - 1) % n;
  if (q < 0 || q >= n) q = (i + 1) % n;
  if (prev) *prev = p;
  if (next) *next = q;
}

// ---------------------------------------------------------------- matrices

cv::Mat asm_resize_keep(const cv::Mat& m, int r, int c) {
  // A matching size returns m itself with shared data. Otherwise a continuous m with the same
  // element count is reshaped, for example 77x2 to 154x1, still sharing data and keeping its type.
  // Any other case makes a zero CV_64F matrix and converts the overlapping top-left block into it.
  if (m.rows == r && m.cols == c) return m;
  if (static_cast<int64_t>(m.total()) * m.channels() == static_cast<int64_t>(r) * c && m.isContinuous())
    return m.reshape(1, r);
  cv::Mat out = cv::Mat::zeros(r, c, CV_64F);
  const int br = std::min(r, m.rows), bc = std::min(c, m.cols);
  if (br > 0 && bc > 0) m(cv::Rect(0, 0, bc, br)).convertTo(out(cv::Rect(0, 0, bc, br)), CV_64F);
  return out;
}

// Wraps data without copying, so the caller must keep the data alive for the Mat's lifetime.
cv::Mat asm_matrix_from(int r, int c, const double* data) { return cv::Mat(r, c, CV_64F, const_cast<double*>(data)); }

// Flattens channels and converts to double; when the input is already CV_64F, convertTo can share
// the buffer, so the clone guarantees a separate copy.
cv::Mat shape_clone(const cv::Mat& m) {
  cv::Mat one = m.channels() == 1 ? m : m.reshape(1);
  cv::Mat out;
  one.convertTo(out, CV_64F);
  if (out.data == one.data) out = out.clone();
  return out;
}

// nearbyint follows the current rounding mode, which by default sends ties to even, so 2.5 becomes
// 2.
cv::Mat shape_round(const cv::Mat& s) {
  cv::Mat out = shape_clone(s);
  for (auto it = out.begin<double>(); it != out.end<double>(); ++it) *it = std::nearbyint(*it);
  return out;
}

namespace {
// Returns max minus min over the present rows only, for example x values 3, 10 and 7 give 7;
// kNoSpan is returned when no row is present.
double span(const cv::Mat& s, int col) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool any = false;
  for (int i = 0; i < s.rows; ++i) {
    if (!shape_point_present(s, i)) continue;
    const double v = s.at<double>(i, col);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    any = true;
  }
  return any ? hi - lo : kNoSpan;
}
}  // namespace

double shape_x_span(const cv::Mat& s) { return span(s, 0); }
double shape_y_span(const cv::Mat& s) { return span(s, 1); }

// Writes kMissingThreshold into the x of every row that is not present.
void shape_jitter_origin(cv::Mat& s) {
  for (int i = 0; i < s.rows; ++i)
    if (!shape_point_present(s, i)) s.at<double>(i, 0) = kMissingThreshold;
}

cv::Mat shape_jittered(const cv::Mat& s) {
  cv::Mat out = shape_clone(s);
  shape_jitter_origin(out);
  return out;
}

// Applies x' = a x + b y + c and y' = d x + e y + f to each non-missing row. A result that itself
// tests as missing gets kMissingThreshold as its x.
void shape_transform6_inplace(cv::Mat& s, double a, double b, double c, double d, double e, double f) {
  for (int i = 0; i < s.rows; ++i) {
    double* p = s.ptr<double>(i);
    if (shape_point_missing(p[0], p[1])) continue;
    const double x = a * p[0] + b * p[1] + c;
    const double y = d * p[0] + e * p[1] + f;
    p[0] = shape_point_missing(x, y) ? kMissingThreshold : x;
    p[1] = y;
  }
}

// Reads the first two rows of m, after conversion to double, as the six affine coefficients.
void shape_transform_inplace(cv::Mat& s, const cv::Mat& m) {
  cv::Mat md;
  m.convertTo(md, CV_64F);
  const double* r0 = md.ptr<double>(0);
  const double* r1 = md.ptr<double>(1);
  shape_transform6_inplace(s, r0[0], r0[1], r0[2], r1[0], r1[1], r1[2]);
}

cv::Mat shape_transform6(const cv::Mat& s, double a, double b, double c, double d, double e, double f) {
  cv::Mat out = shape_clone(s);
  shape_transform6_inplace(out, a, b, c, d, e, f);
  return out;
}

cv::Mat shape_transformed(const cv::Mat& s, const cv::Mat& m) {
  cv::Mat out = shape_clone(s);
  shape_transform_inplace(out, m);
  return out;
}

cv::Mat shape_shifted(const cv::Mat& s, double dx, double dy) {
  cv::Mat out = shape_clone(s);
  for (int i = 0; i < out.rows; ++i) {
    double* p = out.ptr<double>(i);
    if (shape_point_missing(p[0], p[1])) continue;
    p[0] += dx;
    p[1] += dy;
  }
  return out;
}

// ---------------------------------------------------------------- alignment

cv::Mat shape_align_matrix(const cv::Mat& from, const cv::Mat& to, const cv::Mat& weights) {
  // Fits x2 ≈ a x1 - b y1 + tx and y2 ≈ b x1 + a y1 + ty by weighted least squares over rows
  // present in both shapes, and returns the 3x3 homogeneous matrix.
  double W = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, Z = 0, C1 = 0, C2 = 0;
  const int n = std::min(from.rows, to.rows);
  cv::Mat wd;
  // Weights are flattened to one column; rows beyond its length get weight 1.
  if (!weights.empty()) weights.reshape(1, static_cast<int>(weights.total())).convertTo(wd, CV_64F);
  for (int i = 0; i < n; ++i) {
    if (!shape_point_present(from, i) || !shape_point_present(to, i)) continue;
    const double w = (!wd.empty() && i < wd.rows) ? wd.at<double>(i) : 1.0;
    const double x1 = from.at<double>(i, 0), y1 = from.at<double>(i, 1);
    const double x2 = to.at<double>(i, 0), y2 = to.at<double>(i, 1);
    W += w;
    X1 += w * x1;
    Y1 += w * y1;
    X2 += w * x2;
    Y2 += w * y2;
    Z += w * (x1 * x1 + y1 * y1);
    C1 += w * (x1 * x2 + y1 * y2);
    C2 += w * (x1 * y2 - y1 * x2);
  }
  // These are the normal equations for a, b, tx and ty, obtained by setting the derivative of the
  // weighted squared error with respect to each unknown to zero.
  const double a_data[16] = {Z, 0, X1, Y1, 0, Z, -Y1, X1, X1, -Y1, W, 0, Y1, X1, 0, W};
  const double b_data[4] = {C1, C2, X2, Y2};
  cv::Mat A(4, 4, CV_64F, const_cast<double*>(a_data));
  cv::Mat B(4, 1, CV_64F, const_cast<double*>(b_data));
  cv::Mat x;
  bool ok = cv::solve(A, B, x, cv::DECOMP_LU);
  double a = 1, b = 0, tx = 0, ty = 0;
  if (ok && cv::checkRange(x)) {
    a = x.at<double>(0);
    b = x.at<double>(1);
    tx = x.at<double>(2);
    ty = x.at<double>(3);
  } else if (W > 0) {
    tx = (X2 - X1) / W;
    ty = (Y2 - Y1) / W;
  }
  return (cv::Mat_<double>(3, 3) << a, -b, tx, b, a, ty, 0, 0, 1);
}

// ---------------------------------------------------------------- 17-point conversion

cv::Mat shape_to17(const cv::Mat& s) {
  // Picks a 17-row index table by input row count, with 20 and 22 sharing one table and 68 and 76
  // another. It copies the chosen rows, then adjusts some points for 194- and 21-point input. The
  // 77-point table has the same order as the first 17 points of lmk_layout_evaluation18.
  static const int t17[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const int t20[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17, 18};
  static const int t21[] = {7, 10, 17, 19, 0, 2, 3, 5, 6, 8, 9, 11, 14, 13, 15, 18, 18};
  static const int t68[] = {31, 36, 48, 54, 21, 24, 18, 15, 27, 29, 34, 32, 67, 46, 47, 51, 57};
  static const int t77[] = {38, 39, 59, 65, 18, 21, 22, 25, 34, 30, 40, 44, 52, 51, 53, 62, 74};
  static const int t194[] = {144, 124, 58, 71, 185, 174, 154, 164, 144, 134, 114, 124, 49, 47, 51, 64, 79};
  static const int t199[] = {195, 194, 58, 72, 184, 174, 154, 164, 144, 134, 114, 124, 196, 197, 198, 65, 79};
  const int* table = nullptr;
  switch (s.rows) {
    case 17:
      table = t17;
      break;
    case 20:
    case 22:
      table = t20;
      break;
    case 21:
      table = t21;
      break;
    case 68:
    case 76:
      table = t68;
      break;
    case 77:
      table = t77;
      break;
    case 194:
      table = t194;
      break;
    case 199:
      table = t199;
      break;
    default:
      break;
  }
  // An unknown row count, or fewer than 2 columns, yields an empty 0x2 matrix.
  if (!table || s.cols < 2) {
    // The counter is static so that this message is rate-limited across calls by trace_print_once.
    static int printed = 0;
    trace_print_once(printed, "\nDo not know how to convert a %d point shape to a 17 point face...\n", s.rows);
    return cv::Mat(0, 2, CV_64F);
  }
  cv::Mat src = shape_clone(s);
  cv::Mat out(17, 2, CV_64F);
  for (int k = 0; k < 17; ++k) {
    out.at<double>(k, 0) = src.at<double>(table[k], 0);
    out.at<double>(k, 1) = src.at<double>(table[k], 1);
  }
  auto present = [&](int k) { return shape_point_present(out, k); };
  if (s.rows == 194) {
    // For 194-point input, out 0 and out 1 are replaced by midpoints of out 8/9 and out 11/10, but
    // only where both points are present.
    if (present(8) && present(9)) {
      out.at<double>(0, 0) = shape_coord_mean(out, 8, 9, 0);
      out.at<double>(0, 1) = shape_coord_mean(out, 8, 9, 1);
    }
    if (present(11) && present(10)) {
      out.at<double>(1, 0) = shape_coord_mean(out, 11, 10, 0);
      out.at<double>(1, 1) = shape_coord_mean(out, 11, 10, 1);
    }
    if (present(0) && present(1)) {
      // l is a tenth of the distance between the new points 0 and 1; for example, 50 pixels apart
      // gives l=5, so the y of point 12 drops by 10 and the y of points 13 and 14 by 5.
      const double l =
          0.1 * std::hypot(out.at<double>(0, 0) - out.at<double>(1, 0), out.at<double>(0, 1) - out.at<double>(1, 1));
      if (present(12)) out.at<double>(12, 1) -= 2 * l;
      if (present(13)) out.at<double>(13, 1) -= l;
      if (present(14)) out.at<double>(14, 1) -= l;
    }
  } else if (s.rows == 21) {
    // Offsets are fractions of the eye-mouth distance; for example d=100 moves the y of 15 by -7
    // and of 16 by +7, and the x of 13 by +10 and of 14 by -10.
    const double d = asm_eye_mouth_distance(out);
    if (present(15)) out.at<double>(15, 1) -= 0.07 * d;
    if (present(16)) out.at<double>(16, 1) += 0.07 * d;
    if (present(13)) out.at<double>(13, 0) += 0.1 * d;
    if (present(14)) out.at<double>(14, 0) -= 0.1 * d;
  }
  return out;
}

// ---------------------------------------------------------------- trace

bool trace_switch_verbose = false;
bool trace_switch_steps = false;
// When non-null, trace output is also written to this stream and flushed after every message.
std::FILE* trace_log_stream = nullptr;

namespace {
// vsnprintf truncates each message to 9999 characters plus the terminator.
constexpr size_t kTraceBuffer = 10000;

void format_line(char* buf, const char* fmt, va_list ap) { std::vsnprintf(buf, kTraceBuffer, fmt, ap); }
void to_stdout(const char* line) {
  std::fprintf(stdout, "%s", line);
  std::fflush(stdout);
}
void to_stream(const char* line) {
  std::fputs(line, trace_log_stream);
  std::fflush(trace_log_stream);
}
}  // namespace

// Returns before formatting when both outputs are off; otherwise writes to stdout when verbose is
// set and to the stream when one is set, possibly both.
void trace_printf(const char* fmt, ...) {
  if (!trace_switch_verbose && !trace_log_stream) return;
  char buf[kTraceBuffer];
  va_list ap;
  va_start(ap, fmt);
  format_line(buf, fmt, ap);
  va_end(ap);
  if (trace_switch_verbose) to_stdout(buf);
  if (trace_log_stream) to_stream(buf);
}

// Writes to the stream only, whatever the verbose switch says.
void trace_log(const char* fmt, ...) {
  if (!trace_log_stream) return;
  char buf[kTraceBuffer];
  va_list ap;
  va_start(ap, fmt);
  format_line(buf, fmt, ap);
  va_end(ap);
  to_stream(buf);
}

// counter is per message. Stdout gets it once, at counter 0, and the stream gets it while counter
// ≤ 99, each write adding 1. That is 100 stream writes without verbose, or 99 with verbose, since
// stdout first sets counter to 1. One notice is logged when counter reaches 100, and every later
// call writes nothing.
void trace_print_once(int& counter, const char* fmt, ...) {
  if (!trace_switch_verbose && !trace_log_stream) return;
  char buf[kTraceBuffer];
  va_list ap;
  va_start(ap, fmt);
  format_line(buf, fmt, ap);
  va_end(ap);
  if (counter == 0 && trace_switch_verbose) {
    counter = 1;
    to_stdout(buf);
  }
  if (counter <= 99 && trace_log_stream) {
    to_stream(buf);
    ++counter;
    if (counter == 100) trace_log("no more prints of the above message (printed == 100)\n");
  }
}

}  // namespace faceengine
