// ConvertUnits against UDUNITS-2's cv_convert_double, on the same unit pairs: a factor pair
// ("in" to "ft") and a temperature pair ("degC" to "degF"). The UDUNITS converters are built
// once, before timing. Before anything is timed, both sides' answers on each pair (for the
// value the timing converts and a few others) must agree to 12 significant digits; UDUNITS-2
// computes by a different sequence of roundings, so they may differ in the last bits. Prints
// the ratio of their median CPU times, ConvertUnits / cv_convert_double, for each pair.
#include <benchmark/benchmark.h>
#include <udunits2.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "units/convert.h"

namespace {

ut_system* g_system = nullptr;
cv_converter* g_inch_to_foot = nullptr;
cv_converter* g_celsius_to_fahrenheit = nullptr;

cv_converter* MakeConverter(const char* from, const char* to) {
  ut_unit* from_unit = ut_parse(g_system, from, UT_ASCII);
  ut_unit* to_unit = ut_parse(g_system, to, UT_ASCII);
  if (from_unit == nullptr || to_unit == nullptr) return nullptr;
  cv_converter* converter = ut_get_converter(from_unit, to_unit);
  ut_free(from_unit);
  ut_free(to_unit);
  return converter;
}

// The value that every timed conversion converts.
constexpr double kTimedValue = 12.5;

// Class and unit positions pass through DoNotOptimize on every iteration, as a native call's
// arguments would arrive: nothing about the pair is known to the compiler.
void Qiv(benchmark::State& state, int unit_class, int from, int to) {
  double value = kTimedValue;
  for (auto _ : state) {
    benchmark::DoNotOptimize(unit_class);
    benchmark::DoNotOptimize(from);
    benchmark::DoNotOptimize(to);
    benchmark::DoNotOptimize(value);
    double out = 0.0;
    int code = qiv::ConvertUnits(unit_class, from, to, value, out);
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(out);
  }
}

void Udunits(benchmark::State& state, cv_converter* const* converter_slot) {
  cv_converter* converter = *converter_slot;
  double value = kTimedValue;
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter);
    benchmark::DoNotOptimize(value);
    double out = cv_convert_double(converter, value);
    benchmark::DoNotOptimize(out);
  }
}

void BM_ConvertUnits_InToFt(benchmark::State& state) { Qiv(state, 0, 4, 5); }
void BM_Udunits_InToFt(benchmark::State& state) { Udunits(state, &g_inch_to_foot); }
void BM_ConvertUnits_DegCToDegF(benchmark::State& state) { Qiv(state, 4, 0, 1); }
void BM_Udunits_DegCToDegF(benchmark::State& state) { Udunits(state, &g_celsius_to_fahrenheit); }

BENCHMARK(BM_ConvertUnits_InToFt);
BENCHMARK(BM_Udunits_InToFt);
BENCHMARK(BM_ConvertUnits_DegCToDegF);
BENCHMARK(BM_Udunits_DegCToDegF);

// The timed pairs: ConvertUnits' class and positions, and the UDUNITS-2 converter.
struct Pair {
  const char* what;
  int unit_class, from, to;
  cv_converter* const* converter;
  const char* ours;
  const char* theirs;
};
const Pair kPairs[] = {
    {"factor pair in -> ft", 0, 4, 5, &g_inch_to_foot, "BM_ConvertUnits_InToFt",
     "BM_Udunits_InToFt"},
    {"temperature pair degC -> degF", 4, 0, 1, &g_celsius_to_fahrenheit,
     "BM_ConvertUnits_DegCToDegF", "BM_Udunits_DegCToDegF"},
};

// True when both sides give a result code 0 and answers equal to 12 significant digits for the
// timed value and a few others, printing each pair of answers.
bool AnswersAgree() {
  bool agree = true;
  for (const Pair& pair : kPairs) {
    for (double value : {kTimedValue, 100.0, -40.0, 0.0}) {
      double ours = 0;
      const int code = qiv::ConvertUnits(pair.unit_class, pair.from, pair.to, value, ours);
      const double theirs = cv_convert_double(*pair.converter, value);
      const bool same =
          code == qiv::ConvertOk && std::fabs(ours - theirs) <= 1e-12 * std::fabs(theirs);
      std::printf("check %s, %g: ConvertUnits %.17g, cv_convert_double %.17g%s\n", pair.what, value,
                  ours, theirs, same ? "" : "  DIFFERENT");
      agree = agree && same;
    }
  }
  return agree;
}

}  // namespace

int main(int argc, char** argv) {
  ut_set_error_message_handler(ut_ignore);
  g_system = ut_read_xml(nullptr);
  if (g_system == nullptr) {
    std::fprintf(stderr, "units_convert_bench: cannot read the UDUNITS-2 unit database\n");
    return 1;
  }
  g_inch_to_foot = MakeConverter("in", "ft");
  g_celsius_to_fahrenheit = MakeConverter("degC", "degF");
  if (g_inch_to_foot == nullptr || g_celsius_to_fahrenheit == nullptr) {
    std::fprintf(stderr, "units_convert_bench: UDUNITS-2 has no converter for a pair\n");
    return 1;
  }
  if (!AnswersAgree()) {
    std::fprintf(stderr, "units_convert_bench: the two sides convert differently; nothing timed\n");
    return 1;
  }

  // Unless told otherwise: ten repetitions of each, interleaved at random so that a busy
  // machine disturbs both sides alike; the ratio compares the medians.
  std::vector<char*> arguments(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=10";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool defaults = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) defaults = false;
  }
  if (defaults) {
    arguments.push_back(repetitions.data());
    arguments.push_back(interleave.data());
    arguments.push_back(aggregates.data());
  }
  argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  argv = arguments.data();
  qiv::bench::TimeReporter reporter;
  if (!qiv::bench::RunBenchmarks(argc, argv, reporter)) return 1;

  std::printf("ratio ConvertUnits / cv_convert_double (median CPU time, target <= 1.0):\n");
  for (const Pair& pair : kPairs) {
    const double ours = reporter.CpuSeconds(pair.ours);
    const double theirs = reporter.CpuSeconds(pair.theirs);
    if (ours > 0 && theirs > 0) std::printf("  %-30s %.3f\n", pair.what, ours / theirs);
  }

  cv_free(g_inch_to_foot);
  cv_free(g_celsius_to_fahrenheit);
  ut_free_system(g_system);
  return 0;
}
