// One step of the drop field with all fifteen drops active, on a 1920 x 1080 screen in twips.

#include "drop_field.h"
#include "random_source.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::int32_t Width = 1920 * 15;
constexpr std::int32_t Height = 1080 * 15;

void BM_Tick(benchmark::State &state)
{
    const std::int16_t dropCount = 15;
    ClockRandomSource random;
    DropField field(dropCount, random);
    field.GivePicture();
    field.Scatter(Width, Height);
    for (auto _ : state) {
        field.Tick(Width, Height);
        benchmark::DoNotOptimize(field.drop(15));
    }
}
BENCHMARK(BM_Tick);

} // namespace

BENCHMARK_MAIN();
