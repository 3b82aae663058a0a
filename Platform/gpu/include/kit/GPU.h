// The GPU image pipeline: context, render targets, filters, sources, chain and view.
#pragma once

#include "kit/gpu/GPUContext.h"
#include "kit/gpu/GPUFilter.h"
#include "kit/gpu/GPUFilterPipeline.h"
#include "kit/gpu/GPUPicture.h"
#include "kit/gpu/GPUView.h"
#include "kit/gpu/GPUYCbCrInput.h"
