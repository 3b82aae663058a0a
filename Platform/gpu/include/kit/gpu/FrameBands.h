// CPU work on a frame's rows, split into bands that run side by side.
#pragma once

#include <cstddef>
#include <functional>

namespace kit {

// Runs work(begin, end) over the rows [0, rows) of a frame `columns` pixels wide: in one call
// for a small frame, else in up to four bands of about 150,000 pixels or more. The calling
// thread takes the first band and helpers of a queue of the bands' own the others (never a
// queue shared with work that could wait for the caller); returns when every band is done.
// `work` must not wait for the caller. When a band throws, the others still run and the call
// rethrows the first exception thrown, once every band has finished.
void forRowBands(int rows, int columns, const std::function<void(int begin, int end)>& work);

}  // namespace kit
