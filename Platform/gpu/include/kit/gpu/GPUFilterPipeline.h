// An ordered chain of filters between an input (a source) and an output (a target).
#pragma once

#include <vector>

#include "kit/gpu/GPUFilter.h"

namespace kit {

// input -> filters[0] -> ... -> filters[n-1] -> output. Every change re-links the chain: each
// filter and the input lose their targets and are linked to their new neighbours. With no
// filters the input feeds the output directly. The input and the output may be null.
class GPUFilterPipeline {
 public:
  GPUFilterPipeline(std::vector<GPUFilterPtr> filters, GPUOutputPtr input, GPUInputPtr output);

  void addFilter(GPUFilterPtr filter);
  void addFilter(GPUFilterPtr filter, std::size_t index);  // index past the end appends
  // Out-of-range indices and null filters are ignored (logged).
  void replaceFilterAtIndex(std::size_t index, GPUFilterPtr filter);
  void removeFilterAtIndex(std::size_t index);
  void removeAllFilters();
  void replaceAllFilters(std::vector<GPUFilterPtr> filters);

  const std::vector<GPUFilterPtr>& filters() const { return filters_; }
  GPUOutputPtr input() const { return input_; }
  GPUInputPtr output() const { return output_; }
  void setInput(GPUOutputPtr input);
  void setOutput(GPUInputPtr output);

  // The last filter's next frame as a picture (see GPUFilter::imageFromCurrentFramebuffer).
  GPUFilterPtr lastFilter() const { return filters_.empty() ? nullptr : filters_.back(); }

 private:
  void refresh();
  std::vector<GPUFilterPtr> filters_;
  GPUOutputPtr input_;
  GPUInputPtr output_;
};

}  // namespace kit
