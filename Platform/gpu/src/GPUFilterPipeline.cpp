/*
 * Links an input, an ordered list of filters and an output into one chain, each stage the target
 * of the one before. Every edit changes filters_ and then calls refresh, which clears every link
 * and rebuilds the whole chain on the processing queue.
 */
#include "kit/gpu/GPUFilterPipeline.h"

#include "kit/Log.h"

namespace kit {

GPUFilterPipeline::GPUFilterPipeline(std::vector<GPUFilterPtr> filters, GPUOutputPtr input, GPUInputPtr output)
    : input_(std::move(input)), output_(std::move(output)) {
  // Null filters are dropped, here and in replaceAllFilters.
  for (auto& f : filters)
    if (f) filters_.push_back(std::move(f));
  refresh();
}

void GPUFilterPipeline::addFilter(GPUFilterPtr filter) { addFilter(std::move(filter), filters_.size()); }

void GPUFilterPipeline::addFilter(GPUFilterPtr filter, std::size_t index) {
  if (!filter) return;
  // An index past the end appends.
  if (index > filters_.size()) index = filters_.size();
  filters_.insert(filters_.begin() + std::ptrdiff_t(index), std::move(filter));
  refresh();
}

void GPUFilterPipeline::replaceFilterAtIndex(std::size_t index, GPUFilterPtr filter) {
  if (!filter || index >= filters_.size()) {
    KLOG_WARN("GPU: pipeline replace at %zu ignored (%zu filters)", index, filters_.size());
    return;
  }
  // The old filter is unlinked so it no longer feeds the stage after it.
  filters_[index]->removeAllTargets();
  filters_[index] = std::move(filter);
  refresh();
}

void GPUFilterPipeline::removeFilterAtIndex(std::size_t index) {
  if (index >= filters_.size()) return;
  filters_[index]->removeAllTargets();
  filters_.erase(filters_.begin() + std::ptrdiff_t(index));
  refresh();
}

void GPUFilterPipeline::removeAllFilters() {
  for (auto& f : filters_) f->removeAllTargets();
  filters_.clear();
  refresh();
}

void GPUFilterPipeline::replaceAllFilters(std::vector<GPUFilterPtr> filters) {
  for (auto& f : filters_) f->removeAllTargets();
  filters_.clear();
  for (auto& f : filters)
    if (f) filters_.push_back(std::move(f));
  refresh();
}

void GPUFilterPipeline::setInput(GPUOutputPtr input) {
  // The old input stops feeding the chain before it is replaced.
  if (input_) input_->removeAllTargets();
  input_ = std::move(input);
  refresh();
}

void GPUFilterPipeline::setOutput(GPUInputPtr output) {
  output_ = std::move(output);
  refresh();
}

// For input A, filters F1 and F2 and output O, this gives A→F1→F2→O. With no filters, A links
// straight to O. With no input, the first filter gets no source.
void GPUFilterPipeline::refresh() {
  // Re-linking waits for the frame in work, so a frame never sees a half-linked chain.
  GPUContext::shared().runSync([this] {
    if (input_) input_->removeAllTargets();
    for (auto& f : filters_) f->removeAllTargets();
    GPUOutput* prev = input_.get();
    for (auto& f : filters_) {
      if (prev) prev->addTarget(f);
      prev = f.get();
    }
    if (prev && output_) prev->addTarget(output_);
  });
}

}  // namespace kit
