/*
 * Builds a collage picture in three stages. snapshot copies each cell's shot, unit frame and cover
 * on the calling thread. compose sizes the canvas, renders the cell pictures on two threads that
 * share an atomic index, then paints them in order onto a white canvas with their emoji and cover.
 * composeAsync runs compose on a high-priority global queue and hands the result to the completion
 * on the main queue.
 */
#include "collage/ZRCollageComposer.h"

#include <atomic>
#include <cmath>
#include <thread>

#include <kit/Dispatch.h>
#include <kit/Log.h>
#include <kit/ui/Graphics.h>

#include "ImageHelper.h"
#include "Services/ZRCameraGeometry.h"
#include "ZRCameraHelper.h"
#include "ZRCollage.h"
#include "ZRImageEditEngine.h"

ZRCollageComposer::Snapshot ZRCollageComposer::snapshot(const std::vector<ZRCollageShot>& shots,
                                                        const ZRCollage& collage) {
  Snapshot s;
  s.ratio = collage.ratio();
  for (std::size_t i = 0; i < collage.imageCount(); ++i) {
    Cell cell;
    // Cells past the last shot keep a default shot, which renderedCell logs and leaves white.
    if (i < shots.size()) {
      cell.shot = shots[i];
      if (cell.shot.param) cell.shot.param = cell.shot.param->copy();
    }
    cell.unit = collage.frameForImageAt(i);
    // Covers are asked for only when the template has any; otherwise cell.cover stays null and
    // compose draws none.
    if (!collage.covers().empty()) cell.cover = collage.maskImageAtIndex(i);
    s.cells.push_back(std::move(cell));
  }
  return s;
}

kit::ImagePtr ZRCollageComposer::engineRender(const kit::ImagePtr& cell, const ZREditParamPtr& param) {
  auto engine = ZRImageEditEngine::engineWithImage(cell, param, nullptr);
  return engine ? engine->resultImageWithParam(param, cell) : nullptr;
}

kit::Size ZRCollageComposer::canvasSize(double ratio) {
  // The negated test also turns away NaN, because NaN > 0 is false; isfinite turns away infinity.
  if (!(ratio > 0) || !std::isfinite(ratio)) return {};
  const kit::Size k = ZRCameraHelper::maxOutputSizeForRatio(ratio);
  // Each side is at least one pixel, so an extreme ratio never gives a zero-wide canvas.
  return {std::max(1.0, std::round(k.width)), std::max(1.0, std::round(k.height))};
}

kit::Rect ZRCollageComposer::cellRect(const kit::Rect& unit, kit::Size canvas) {
  // Each edge is rounded on its own: on a 1000-wide canvas, cells split at one third both get the
  // edge 333.33 → 333, giving widths 333 and 667 with no gap.
  const double x0 = std::round(unit.minX() * canvas.width);
  const double x1 = std::round(unit.maxX() * canvas.width);
  const double y0 = std::round(unit.minY() * canvas.height);
  const double y1 = std::round(unit.maxY() * canvas.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// The cell's picture as it goes on the canvas: rendered with its settings, else as shot.
kit::ImagePtr renderedCell(const ZRCollageShot& shot, std::size_t index, kit::Size cellSize,
                           const ZRCollageComposer::CellRenderer& render) {
  if (!shot.imgData || shot.imgData->empty()) {
    KLOG_ERROR("collage: cell %zu has no shot; it stays white", index);
    return nullptr;
  }
  // Cropped (centred, to the ratio it was shot at) and scaled to the cell's size on the
  // canvas first: the expensive steps see at most 2048 pixels on the long side, and no
  // more than the canvas shows.
  kit::ImagePtr cropped;
  // A shot that does not decode, or has no positive ratio, leaves cropped null.
  if (kit::ImagePtr picture = kit::Image::decodeData(*shot.imgData); picture && shot.ratio > 0) {
    const auto o = picture->orientation();
    // For the four sideways orientations the picture is seen as h by w, so the centred crop is
    // computed on that size: a 4032 by 3024 picture tagged Right is cropped as 3024 wide and 4032
    // high.
    const bool sideways = o == kit::ImageOrientation::Left || o == kit::ImageOrientation::Right ||
                          o == kit::ImageOrientation::LeftMirrored || o == kit::ImageOrientation::RightMirrored;
    const double w = picture->pointWidth(), h = picture->pointHeight();
    const kit::Size shown = sideways ? kit::Size{h, w} : kit::Size{w, h};
    cropped =
        ImageHelper::imageFromImage(picture, zr_camera::centredCropRect(shown, shot.ratio), cellSize, shot.mirrored);
  }
  if (!cropped) {
    KLOG_ERROR("collage: the shot of cell %zu is not a picture; it stays white", index);
    return nullptr;
  }
  // Without a renderer or without settings, the cropped picture is the cell's final picture.
  if (!render || !shot.param) return cropped;
  // A null from the renderer counts as one failed request; after kMaxRenderRequests (2) failures
  // the cropped shot is used.
  for (int attempt = 1; attempt <= ZRCollageComposer::kMaxRenderRequests; ++attempt) {
    if (kit::ImagePtr done = render(cropped, shot.param)) return done;
    KLOG_WARN("collage: cell %zu gave no picture (request %d of %d)", index, attempt,
              ZRCollageComposer::kMaxRenderRequests);
  }
  KLOG_ERROR("collage: cell %zu is drawn as shot, without beauty and filter", index);
  return cropped;
}

// `inner` (in the picture's pixels) mapped onto `cell`, where the picture of `size` is drawn.
kit::Rect mapped(const kit::Rect& inner, kit::Size size, const kit::Rect& cell) {
  // Scale from the picture to the cell: a 500-wide picture in a 250-wide cell halves every inner
  // coordinate.
  const double sx = cell.width() / size.width, sy = cell.height() / size.height;
  return {cell.x() + inner.x() * sx, cell.y() + inner.y() * sy, inner.width() * sx, inner.height() * sy};
}

}  // namespace

kit::ImagePtr ZRCollageComposer::compose(const Snapshot& snapshot, const CellRenderer& render) {
  const kit::Size canvas = canvasSize(snapshot.ratio);
  // A zero canvas width means canvasSize rejected the ratio.
  if (canvas.width <= 0 || snapshot.cells.empty()) {
    KLOG_ERROR("collage: nothing to draw (ratio %g, %zu cells)", snapshot.ratio, snapshot.cells.size());
    return nullptr;
  }
  kit::ImageContext context(canvas, true, 1.0);
  if (!context.valid()) {
    KLOG_ERROR("collage: no canvas of %gx%g", canvas.width, canvas.height);
    return nullptr;
  }
  // The cells are rendered two at a time: one's smoothing runs while the other's filter
  // chain has the GPU queue.
  const std::size_t count = snapshot.cells.size();
  std::vector<kit::ImagePtr> pictures(count);
  // Each thread takes next++ until it reaches count, so every cell is rendered by exactly one
  // thread and each slot of pictures is written by one thread only.
  std::atomic<std::size_t> next{0};
  auto renderCells = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      const kit::Rect rect = cellRect(snapshot.cells[i].unit, canvas);
      // A cell that rounds to zero pixels gets no picture and is skipped when drawing.
      if (!rect.isEmpty()) pictures[i] = renderedCell(snapshot.cells[i].shot, i, rect.size, render);
    }
  };
  std::thread helper(renderCells);
  renderCells();
  // The pictures are read only after the join, and the canvas is drawn on this thread alone.
  helper.join();

  kit::GraphicsContext& gc = context.context();
  // The white fill is what cells without a picture show.
  gc.setFillColor(kit::Color{1, 1, 1, 1});
  gc.fillRect({0, 0, canvas.width, canvas.height});
  for (std::size_t i = 0; i < count; ++i) {
    const Cell& cell = snapshot.cells[i];
    const kit::Rect rect = cellRect(cell.unit, canvas);
    // Moving the picture out releases each rendered cell once it has been drawn.
    kit::ImagePtr picture = std::move(pictures[i]);
    if (!picture) continue;
    // The emoji and the cover are laid out on the cell's picture, then drawn with it.
    const kit::Size size{picture->pointWidth(), picture->pointHeight()};
    gc.saveGState();
    // The clip keeps the emoji and the cover inside the cell.
    gc.clipToRect(rect);
    gc.drawImage(*picture, rect);
    if (cell.shot.emoji)
      gc.drawImage(*cell.shot.emoji, mapped(zr_camera::emojiFrame({0, 0, size.width, size.height}), size, rect));
    if (cell.cover) gc.drawImage(*cell.cover, rect);
    gc.restoreGState();
  }
  return context.image();
}

void ZRCollageComposer::composeAsync(Snapshot snapshot, std::function<void(kit::ImagePtr)> completion,
                                     CellRenderer render) {
  // Holding the snapshot in a shared pointer lets the task free the copies with work.reset() on
  // the background queue, before it hops to the main queue.
  auto work = std::make_shared<Snapshot>(std::move(snapshot));
  kit::DispatchQueue::global(kit::DispatchQueue::Priority::High)
      ->async([work, completion = std::move(completion), render = std::move(render)]() mutable {
        kit::ImagePtr collage = compose(*work, render);
        work.reset();
        // The completion runs even when the collage is null.
        kit::DispatchQueue::main()->async([completion, collage] {
          if (completion) completion(collage);
        });
      });
}
