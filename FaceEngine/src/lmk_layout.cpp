/*
 * Rewrites a fitted shape of interleaved x,y doubles into smaller output layouts. Each converter
 * drives a Writer that appends pairs to out in call order, picking single points, midpoints or
 * four-point means from in. lmk_layout_benm43 first writes zero placeholders and then fills them
 * from pairs already written. lmk_layout_noop leaves out untouched.
 */
#include "faceengine/lmk_layout.h"

#include <cstring>
#include <initializer_list>

namespace faceengine {

namespace {

// k is the next output pair; every helper appends exactly one pair and advances k, so the output
// order is the call order.
struct Writer {
  double* out;
  const double* in;
  int k = 0;
  void pt(int i) { put(in[2 * i], in[2 * i + 1]); }
  void mid(int a, int b) { put((in[2 * a] + in[2 * b]) / 2, (in[2 * a + 1] + in[2 * b + 1]) / 2); }
  void mean4(int a, int b, int c, int d) {
    put((in[2 * a] + in[2 * b] + in[2 * c] + in[2 * d]) / 4,
        (in[2 * a + 1] + in[2 * b + 1] + in[2 * c + 1] + in[2 * d + 1]) / 4);
  }
  // Midpoint of two pairs already written.
  void mid_out(int a, int b) { put((out[2 * a] + out[2 * b]) / 2, (out[2 * a + 1] + out[2 * b + 1]) / 2); }
  void put(double x, double y) {
    out[2 * k] = x;
    out[2 * k + 1] = y;
    ++k;
  }
};

}  // namespace

void lmk_layout_eyes4(double* out, const double* in) {
  Writer w{out, in};
  for (int i : {34, 32, 30, 36, 40, 42, 44, 46}) w.pt(i);
}

void lmk_layout_outline15(double* out, const double* in) {
  Writer w{out, in};
  for (int i : {0, 1, 2, 5, 6, 7, 10, 11, 12}) w.pt(i);
  // Takes the mean of four input points; for example x values 10, 12, 14 and 16 give 13.
  w.mean4(41, 43, 47, 45);
  w.mean4(33, 31, 35, 37);
  w.pt(49);
  w.mid(62, 67);
  w.pt(59);
  w.pt(65);
}

// Writes 43 pairs. Pairs 2, 7 and 24 are written as zeros first, because their neighbours 3, 8 and
// 25 do not exist yet; the second Writer then replaces each with the midpoint of its two
// neighbours.
void lmk_layout_benm43(double* out, const double* in) {
  Writer w{out, in};
  w.pt(18);
  w.mid(17, 19);
  w.put(0, 0);  // out 2, filled below
  w.mid(16, 20);
  w.pt(21);
  w.pt(22);
  w.mid(23, 27);
  w.put(0, 0);  // out 7
  w.mid(24, 26);
  w.pt(25);
  for (int i : {34, 33, 31, 30, 37, 35, 40, 41, 43, 44, 45, 47}) w.pt(i);  // out 10-21
  w.mid(21, 22);                                                           // 22
  w.mid(30, 40);                                                           // 23
  w.put(0, 0);                                                             // 24
  w.mid(50, 48);                                                           // 25
  for (int i : {58, 57, 56, 55, 54}) w.pt(i);                              // 26-30
  for (int i : {59, 60, 61, 62, 63, 64, 65, 72, 73, 74, 75, 76}) w.pt(i);  // 31-42
  // Shares out with the first Writer; resetting k overwrites just the placeholder, for example out
  // 2 = midpoint of out 1 and out 3.
  Writer fix{out, in};
  fix.k = 2;
  fix.mid_out(1, 3);
  fix.k = 7;
  fix.mid_out(6, 8);
  fix.k = 24;
  fix.mid_out(23, 25);
}

void lmk_layout_evaluation18(double* out, const double* in) {
  Writer w{out, in};
  for (int i : {38, 39, 59, 65, 18, 21, 22, 25, 34, 30, 40, 44, 52, 51, 53, 62, 74, 6}) w.pt(i);
}

void lmk_layout_cosmetic_rt(double* out, const double* in) { lmk_layout_evaluation18(out, in); }

// Copies 154 doubles, which is 77 pairs unchanged; memmove tolerates out and in overlapping.
void lmk_layout_cosmetic(double* out, const double* in) { std::memmove(out, in, sizeof(double) * 154); }

void lmk_layout_noop(double*, const double*) {}

}  // namespace faceengine
