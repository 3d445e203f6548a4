// A two-double member function called through qnFunctionPtr::CallD with a filled argument
// buffer, against the same call made directly. Both calls go through a function the compiler
// may not inline, so the difference is what the kernel adds: the checks and one indirect call.
#include <benchmark/benchmark.h>

#include "Quarn/qnFunctionPtr.h"

namespace {

class Point {
 public:
  Point(double iX, double iY) : m_X(iX), m_Y(iY) {}
  __attribute__((noinline)) double Distance2(double iX, double iY) const {
    const double dx = m_X - iX, dy = m_Y - iY;
    return dx * dx + dy * dy;
  }

 private:
  double m_X, m_Y;
};

void DirectCall(benchmark::State& ioState) {
  Point point(1.0, 2.0);
  Point* self = &point;
  double x = 4.0, y = 6.0;
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(self);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(self->Distance2(x, y));
  }
}
BENCHMARK(DirectCall);

void KernelCallD(benchmark::State& ioState) {
  Point point(1.0, 2.0);
  void* self = &point;
  const Quarn::qnFunctionPtr function(&Point::Distance2);
  alignas(16) unsigned char storage[16];
  Quarn::qnCallBuffer buffer(storage, sizeof(storage));
  buffer.Push(4.0);
  buffer.Push(6.0);
  const unsigned int bytes = buffer.GetUsedSize();
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(self);
    benchmark::DoNotOptimize(storage);
    benchmark::DoNotOptimize(function.CallD(self, storage, bytes));
  }
}
BENCHMARK(KernelCallD);

}  // namespace
