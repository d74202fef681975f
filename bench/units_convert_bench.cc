// ConvertUnits against UDUNITS-2's cv_convert_double, on the same unit pairs: a factor pair
// ("in" to "ft") and a temperature pair ("degC" to "degF"). The UDUNITS converters are built
// once, before timing. Prints the ratio ConvertUnits / cv_convert_double for each pair.
#include <benchmark/benchmark.h>
#include <udunits2.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// Class and unit positions pass through DoNotOptimize on every iteration, as a native call's
// arguments would arrive: nothing about the pair is known to the compiler.
void Qiv(benchmark::State& state, int unit_class, int from, int to) {
  double value = 12.5;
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
  double value = 12.5;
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

// Shows the runs as usual and keeps each benchmark's CPU time per iteration: the median over
// the repetitions when there are several, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Iteration) {
        singles_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Ratio(const std::string& ours, const std::string& theirs) const {
    const double a = Time(ours);
    const double b = Time(theirs);
    return a > 0 && b > 0 ? a / b : -1;
  }

 private:
  double Time(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    if (auto s = singles_.find(name); s != singles_.end()) return s->second;
    return -1;
  }
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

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
  // Both sides must agree on the pairs before their speed is compared.
  double ours = 0;
  qiv::ConvertUnits(4, 0, 1, 100.0, ours);
  std::printf("check: 100 degC -> degF: ConvertUnits %.17g, cv_convert_double %.17g\n", ours,
              cv_convert_double(g_celsius_to_fahrenheit, 100.0));
  qiv::ConvertUnits(0, 4, 5, 12.0, ours);
  std::printf("check: 12 in -> ft: ConvertUnits %.17g, cv_convert_double %.17g\n", ours,
              cv_convert_double(g_inch_to_foot, 12.0));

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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("ratio ConvertUnits / cv_convert_double (CPU time, target <= 1.0):\n");
  std::printf("  factor pair in -> ft:        %.3f\n",
              reporter.Ratio("BM_ConvertUnits_InToFt", "BM_Udunits_InToFt"));
  std::printf("  temperature pair degC -> degF: %.3f\n",
              reporter.Ratio("BM_ConvertUnits_DegCToDegF", "BM_Udunits_DegCToDegF"));

  cv_free(g_inch_to_foot);
  cv_free(g_celsius_to_fahrenheit);
  ut_free_system(g_system);
  return 0;
}
