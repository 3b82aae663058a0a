// Draws a finished collage: every stored shot cropped to its cell and scaled to the cell's size
// on the canvas, beautified and filtered with the settings it was shot with, its emoji and the
// template's cover over it, into its cell of a white canvas whose long side is 2048 pixels.
//
// `snapshot` runs on the main thread (it copies the records and reads the template's covers);
// `compose` runs on any thread but the main one, the capture thread and the GPU processing
// queue (the engine waits on that queue); `composeAsync` does it on a background queue.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <kit/Image.h>
#include <kit/ui/Geometry.h>

#include "Services/ZRCollageShot.h"

class ZRCollage;

class ZRCollageComposer {
 public:
  // What the composition reads, owned by it: private copies of the shots' settings, so later
  // changes on the camera never reach a composition in work.
  struct Cell {
    ZRCollageShot shot;
    kit::Rect unit;       // the cell in the unit square
    kit::ImagePtr cover;  // the template's cover of the cell, or null
  };
  struct Snapshot {
    double ratio = 0;  // height / width of the whole collage
    std::vector<Cell> cells;
  };
  static Snapshot snapshot(const std::vector<ZRCollageShot>& shots, const ZRCollage& collage);

  // The cell's picture beautified and filtered with `param`; null when the render gave nothing.
  // Called for two cells at a time, from two threads.
  using CellRenderer = std::function<kit::ImagePtr(const kit::ImagePtr& cell, const ZREditParamPtr& param)>;
  // The still-photo engine's save render (a fresh engine per call).
  static kit::ImagePtr engineRender(const kit::ImagePtr& cell, const ZREditParamPtr& param);
  // Requests for one cell before it is drawn as shot, unbeautified and unfiltered.
  static constexpr int kMaxRenderRequests = 2;

  // The canvas of a collage of height / width `ratio`: long side 2048, the short one rounded to
  // whole pixels. Zero for a ratio that is not positive.
  static kit::Size canvasSize(double ratio);
  // A unit rectangle on the canvas, its edges rounded to whole pixels one by one, so cells that
  // share an edge in the unit square share it on the canvas: no overlap, no gap.
  static kit::Rect cellRect(const kit::Rect& unit, kit::Size canvas);

  // The collage. A cell without a shot, or whose shot is not a picture, stays white; a cell the
  // renderer never gives a picture for is drawn from the cropped shot; both are logged. Null
  // only when there is no canvas (no cells or no ratio).
  static kit::ImagePtr compose(const Snapshot& snapshot, const CellRenderer& render = engineRender);

  // compose() on a background queue; `completion` runs on the main queue.
  static void composeAsync(Snapshot snapshot, std::function<void(kit::ImagePtr)> completion,
                           CellRenderer render = engineRender);
};
