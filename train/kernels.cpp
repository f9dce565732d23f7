// The trainer's hot loops. A position has about 30 of the 1536 first-layer
// rows, so the first layer's forward pass is a sum of rows and its gradient a
// scatter of rows; written out like this they run many times faster than a
// general framework's sparse layers. train.py compiles this file on first use
// and calls it through ctypes.
//
// Layout (all row-major float32): W is rows x h, its row `bias_row` the hidden
// bias shared by both perspectives; out is 5 x 2h, the side to move's half
// first. A position is 32 feature rows per perspective, `pad` in empty slots.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kSlots = 32;
constexpr int kColumnBlock = 32;   // columns of one backward task
constexpr int kLanes = 64;          // columns summed at once in the forward pass

// Runs body(begin, end) over [0, count) on up to `threads` threads.
template <typename Body>
void ParallelFor(int64_t count, int threads, const Body& body) {
  int workers = static_cast<int>(std::clamp<int64_t>(threads, 1, std::max<int64_t>(count, 1)));
  std::vector<std::thread> pool;
  for (int t = 1; t < workers; t++)
    pool.emplace_back([&, t] { body(count * t / workers, count * (t + 1) / workers); });
  body(0, count / workers);
  for (std::thread& worker : pool) worker.join();
}

// Activation: negative sums are divided by 64.
inline float Activate(float x) { return x > 0 ? x : x * (1.0f / 64); }

}  // namespace

extern "C" {

// Mean loss of a batch: (sigmoid(0.006 x score) - target)^2 with score =
// scale x output. With gW non-null also writes (not adds) the gradients of the
// mean loss to gW (rows x h, the bias row included) and gOut (5 x 2h).
// act and dacc are scratch space of n x 2h floats each.
double vorn_train_step(int64_t n, int rows, int h, int pad, int bias_row, float scale,
                       const int16_t* us, const int16_t* them, const int8_t* bucket,
                       const float* target, const float* W, const float* out, float* gW,
                       float* gOut, float* act, float* dacc, float* slope, int threads) {
  if (h % kLanes || h % kColumnBlock) return NAN;
  const float* bias = W + static_cast<int64_t>(bias_row) * h;
  std::vector<double> losses(n);
  // Forward, one position at a time: the two perspectives' sums, activated,
  // the bucket's output, the loss and the slope of the loss in the output.
  ParallelFor(n, threads, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; i++) {
      float* a = act + i * 2 * h;
      for (int half = 0; half < 2; half++) {
        const int16_t* features = (half ? them : us) + i * kSlots;
        // Sums of kLanes columns kept in registers over all rows: no store
        // per row, which would stall the next row's loads.
        for (int c0 = 0; c0 < h; c0 += kLanes) {
          float sum[kLanes];
          for (int k = 0; k < kLanes; k++) sum[k] = bias[c0 + k];
          for (int s = 0; s < kSlots; s++) {
            if (features[s] == pad) continue;
            const float* row = W + static_cast<int64_t>(features[s]) * h + c0;
            for (int k = 0; k < kLanes; k++) sum[k] += row[k];
          }
          for (int k = 0; k < kLanes; k++) a[half * h + c0 + k] = Activate(sum[k]);
        }
      }
      const float* o = out + static_cast<int64_t>(bucket[i]) * 2 * h;
      float value = 0;
      for (int c = 0; c < 2 * h; c++) value += a[c] * o[c];
      double p = 1.0 / (1.0 + std::exp(-0.006 * scale * value));
      double diff = p - target[i];
      losses[i] = diff * diff;
      slope[i] = static_cast<float>(2.0 * diff * p * (1.0 - p) * 0.006 * scale / n);
      if (!gW) continue;
      float* d = dacc + i * 2 * h;
      for (int c = 0; c < 2 * h; c++) d[c] = slope[i] * o[c] * (a[c] > 0 ? 1.0f : 1.0f / 64);
    }
  });
  double total = 0;
  for (double loss : losses) total += loss;
  if (!gW) return n ? total / n : 0.0;

  // Backward, one block of hidden columns per task so that no two threads
  // write the same weight, positions always in order: the same gradient for
  // any number of threads.
  const int blocks = h / kColumnBlock;
  ParallelFor(blocks, threads, [&](int64_t begin, int64_t end) {
    for (int64_t block = begin; block < end; block++) {
      const int c0 = static_cast<int>(block) * kColumnBlock, c1 = c0 + kColumnBlock;
      for (int r = 0; r < rows; r++) std::fill(gW + static_cast<int64_t>(r) * h + c0, gW + static_cast<int64_t>(r) * h + c1, 0.0f);
      for (int b = 0; b < 5; b++)
        for (int half = 0; half < 2; half++) {
          float* g = gOut + b * 2 * h + half * h;
          std::fill(g + c0, g + c1, 0.0f);
        }
      float* gBias = gW + static_cast<int64_t>(bias_row) * h;
      for (int64_t i = 0; i < n; i++) {
        const float* a = act + i * 2 * h;
        const float* d = dacc + i * 2 * h;
        float* go = gOut + static_cast<int64_t>(bucket[i]) * 2 * h;
        for (int half = 0; half < 2; half++) {
          const int16_t* features = (half ? them : us) + i * kSlots;
          float dh[kColumnBlock];     // in registers for all of this position's rows
          for (int k = 0; k < kColumnBlock; k++) dh[k] = d[half * h + c0 + k];
          for (int s = 0; s < kSlots; s++) {
            if (features[s] == pad) continue;
            float* g = gW + static_cast<int64_t>(features[s]) * h + c0;
            for (int k = 0; k < kColumnBlock; k++) g[k] += dh[k];
          }
          for (int k = 0; k < kColumnBlock; k++) gBias[c0 + k] += dh[k];
          for (int k = 0; k < kColumnBlock; k++) go[half * h + c0 + k] += slope[i] * a[half * h + c0 + k];
        }
      }
    }
  });
  return n ? total / n : 0.0;
}

// One AdamW step over count parameters, as torch.optim.AdamW computes it
// (decoupled decay first, bias-corrected moments), then the clip to +-limit.
void vorn_adamw(int64_t count, float* p, const float* g, float* m, float* v, double lr,
                double beta1, double beta2, double eps, double decay, int64_t step, float limit,
                int threads) {
  const double correction1 = 1.0 - std::pow(beta1, static_cast<double>(step));
  const double correction2 = std::sqrt(1.0 - std::pow(beta2, static_cast<double>(step)));
  const float shrink = static_cast<float>(1.0 - lr * decay);
  const float stepSize = static_cast<float>(lr / correction1);
  const float b1 = static_cast<float>(beta1), b2 = static_cast<float>(beta2);
  const float invCorrection2 = static_cast<float>(1.0 / correction2), epsilon = static_cast<float>(eps);
  ParallelFor(count, threads, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; i++) {
      float w = p[i] * shrink;
      m[i] = b1 * m[i] + (1 - b1) * g[i];
      v[i] = b2 * v[i] + (1 - b2) * g[i] * g[i];
      w -= stepSize * m[i] / (std::sqrt(v[i]) * invCorrection2 + epsilon);
      p[i] = std::clamp(w, -limit, limit);
    }
  });
}

}  // extern "C"
