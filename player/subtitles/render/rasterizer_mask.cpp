// Mask rendering: the span lists placed at a subpixel phase are counted into
// two coverage layers (body, border), then one layer is blurred.
#include <algorithm>
#include <cmath>
#include <new>

#include "rasterizer.h"

GaussianKernel::GaussianKernel(double sigma) {
  width = std::max(int(sigma * 3 + 0.5) | 1, 3);
  weights.assign(size_t(width), 0);
  const double pi = 3.14159265358979323846;
  auto g = [&](int x) {
    if (sigma <= 0) return x == 0 ? 1.0 : 0.0;
    return std::exp(-double(x) * x / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * pi));
  };
  const int centre = width / 2;
  weights[size_t(centre)] = int(255 * g(0));
  for (int x = 1; x <= centre; ++x) {
    const int w = int(255 * g(x) + 0.5);
    weights[size_t(centre - x)] = weights[size_t(centre + x)] = w;
  }
  divisor = 0;
  for (int w : weights) divisor += w;
}

void Rasterizer::AccumulateSpans(const std::vector<Span>& spans, int layer, int sx, int sy) {
  for (const Span& span : spans) {
    const int y = int(int64_t(span.start >> 32) - (int64_t(1) << 30)) + sy;
    const int x1 = int(int64_t(span.start & 0xFFFFFFFF) - (int64_t(1) << 30)) + sx;
    const int x2 = int(int64_t(span.end & 0xFFFFFFFF) - (int64_t(1) << 30)) + sx;
    if (x2 <= x1) continue;
    const int py = y >> 3;
    if (py < 0 || py >= maskHeight || x1 < 0 || ((x2 - 1) >> 3) >= maskWidth) continue;
    BYTE* row = mask.data() + size_t(py) * maskWidth * 2 + layer;
    const int f = x1 >> 3, l = (x2 - 1) >> 3;
    if (f == l) {
      row[f * 2] = BYTE(row[f * 2] + (x2 - x1));
      continue;
    }
    row[f * 2] = BYTE(row[f * 2] + 8 * (f + 1) - x1);
    for (int p = f + 1; p < l; ++p) row[p * 2] = BYTE(row[p * 2] + 8);
    row[l * 2] = BYTE(row[l * 2] + x2 - 8 * l);
  }
}

// Separable Gaussian over one layer; rows and columns wrap around (the mask's
// margins are wide enough that nothing visible wraps).
bool Rasterizer::GaussianBlurLayer(int layer, double sigma) {
  const GaussianKernel kernel(sigma);
  if (maskWidth < kernel.width || maskHeight < kernel.width) return true;
  std::vector<BYTE> work;
  try {
    work.resize(size_t(maskWidth) * maskHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int half = kernel.width / 2, taps = kernel.width;
  const int* weights = kernel.weights.data();
  // One line of the layer (count values `step` bytes apart) into out; the
  // line is circular. Only the first and last `half` outputs can wrap.
  std::vector<int> line(size_t(std::max(maskWidth, maskHeight)) + 2 * size_t(half));
  auto blurLine = [&](const BYTE* in, ptrdiff_t step, int count, BYTE* out, ptrdiff_t outStep) {
    for (int i = 0; i < count; ++i) line[size_t(half + i)] = in[i * step];
    for (int i = 0; i < half; ++i) {
      line[size_t(i)] = line[size_t(count + i)];                 // wraps from the end
      line[size_t(half + count + i)] = line[size_t(half + i)];  // wraps from the start
    }
    for (int i = 0; i < count; ++i) {
      const int* src = line.data() + i;
      int sum = 0;
      for (int k = 0; k < taps; ++k) sum += weights[k] * src[k];
      out[i * outStep] = BYTE(std::clamp(sum / kernel.divisor, 0, 255));
    }
  };
  for (int y = 0; y < maskHeight; ++y)
    blurLine(mask.data() + size_t(y) * maskWidth * 2 + layer, 2, maskWidth, work.data() + size_t(y) * maskWidth, 1);
  for (int x = 0; x < maskWidth; ++x)
    blurLine(work.data() + x, maskWidth, maskHeight, mask.data() + size_t(x) * 2 + layer, ptrdiff_t(maskWidth) * 2);
  return true;
}

// One pass of the 3 x 3 kernel (4 centre, 2 edge neighbours, 1 diagonals,
// over 16); the mask's outer pixels stay as they are.
void Rasterizer::EdgeBlurLayer(int layer) {
  const std::vector<BYTE> copy(mask);
  const ptrdiff_t stride = ptrdiff_t(maskWidth) * 2;
  for (int y = 1; y < maskHeight - 1; ++y) {
    const BYTE* c = copy.data() + y * stride + layer;
    BYTE* d = mask.data() + y * stride + layer;
    for (int x = 1; x < maskWidth - 1; ++x) {
      const BYTE* p = c + x * 2;
      const int n = p[-stride], s = p[stride], e = p[2], w = p[-2];
      const int ne = p[-stride + 2], nw = p[-stride - 2], se = p[stride + 2], sw = p[stride - 2];
      d[x * 2] = BYTE((4 * p[0] + 2 * (n + s + e + w) + ne + nw + se + sw) >> 4);
    }
  }
}

bool Rasterizer::RenderMask(int xsub, int ysub, int edgeBlurPasses, double gaussianBlur) {
  mask.clear();
  maskWidth = maskHeight = 0;
  if (spanWidth == 0 || spanHeight == 0) return true;
  // Blur values come from files: beyond these the mask bound refuses anyway.
  edgeBlurPasses = std::clamp(edgeBlurPasses, 0, 255);
  if (!(gaussianBlur > 0)) gaussianBlur = 0;  // also NaN
  gaussianBlur = std::min(gaussianBlur, 1000.0);

  const int px = xsub & 7, py = ysub & 7;
  maskOffsetX = pathOffsetX - px;
  maskOffsetY = pathOffsetY - py;
  wideBorder = (wideBorder + 7) & ~7;
  const int64_t border = wideBorder;
  int64_t w = int64_t(spanWidth) + px, h = int64_t(spanHeight) + py;
  int64_t sx = px, sy = py;
  if (!wideSpans.empty() || edgeBlurPasses != 0 || gaussianBlur > 0) {
    int64_t a = gaussianBlur > 0 ? (int64_t(gaussianBlur * 3 * 8 + 0.5) | 1) : 0;
    if (edgeBlurPasses != 0) a += 8;
    const int64_t margin = border + ((a + 7) & ~int64_t(7));
    w += 2 * margin;
    h += 2 * margin;
    sx += margin;
    sy += margin;
    maskOffsetX -= int(margin);
    maskOffsetY -= int(margin);
  }
  const int64_t mw = ((w + 7) >> 3) + 1, mh = ((h + 7) >> 3) + 1;
  if (uint64_t(mw) * uint64_t(mh) * 2 > kMaxMaskBytes) return false;
  try {
    mask.assign(size_t(mw * mh * 2), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  maskWidth = int(mw);
  maskHeight = int(mh);
  AccumulateSpans(wideSpans, 1, int(sx), int(sy));
  AccumulateSpans(outlineSpans, 0, int(sx), int(sy));

  const int layer = wideSpans.empty() ? 0 : 1;
  if (gaussianBlur > 0 && !GaussianBlurLayer(layer, gaussianBlur)) return false;
  for (int pass = 0; pass < edgeBlurPasses; ++pass) {
    if (maskWidth < 3 || maskHeight < 3) break;
    EdgeBlurLayer(layer);
  }
  return true;
}
