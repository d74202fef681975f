// ConvertUnits against its floor and against UDUNITS-2's cv_convert_double, on the same unit
// pairs: a factor pair ("in" to "ft") and a temperature pair ("degC" to "degF"). The floor is
// the arithmetic alone with the same arguments arriving the same way: for the factor pair the
// multiplication by the to-unit's factor and the division by the from-unit's, both read from the
// catalogue by position (the bit-exact rule); for the temperature pair the formula its two
// positions select (a switch over the sixteen pairs, the pair known only at run time as the
// factor pair's factors are). Beside it, the fixed formula x * 1.8 + 32, which never reads the
// class or the positions: no conversion between run-time positions can come near it, so it is
// printed for reference, without a target. The UDUNITS converters are built once, before timing.
// Before anything is timed, ConvertUnits must give the floors' bits and UDUNITS-2's answers to
// 12 significant digits (UDUNITS-2 computes by a different sequence of roundings, so it may
// differ in the last bits), for the value the timing converts and a few others. Prints the
// ratios of the median CPU times, ConvertUnits / floor (targets 1.15 and 1.3) and ConvertUnits /
// cv_convert_double, and the time per conversion. Each timed iteration converts a batch of 256
// values between the pair's units.
#include <benchmark/benchmark.h>
#include <udunits2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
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

// The floor of the factor pair: the two factors read by position from the class's row, then
// the multiplication and the division, with ConvertUnits' signature.
int LinearFloor(int unit_class, int from, int to, double value, double& out) {
  const qiv::UnitRecord* units = qiv::UnitCatalogue[unit_class].units;
  out = value * units[to].factor / units[from].factor;
  return 0;
}

// The fixed formula of the temperature pair degC -> degF, with ConvertUnits' signature (the
// class and positions are not needed by the formula, and the compiler drops them).
int FixedTemperatureFormula(int /*unit_class*/, int /*from*/, int /*to*/, double value,
                            double& out) {
  out = value * qiv::kTemperatureScale + qiv::kFahrenheitOffset;
  return 0;
}

// The floor of the temperature pair, known only at run time: the formula that the two positions
// select (the dispatch any conversion between run-time positions needs).
int TemperatureFloor(int /*unit_class*/, int from, int to, double value, double& out) {
  out = qiv::internal::TemperatureFormula(static_cast<unsigned>(from * 4 + to), value);
  return 0;
}

// Calls per timed iteration: a run of separate calls, each on one value of a column of numbers.
constexpr int kBatch = 256;

// The batch's values: the timed value and others near it.
const std::vector<double>& BatchValues() {
  static const std::vector<double> values = [] {
    std::vector<double> made(kBatch);
    for (int i = 0; i < kBatch; ++i) made[i] = kTimedValue + 0.25 * i;
    return made;
  }();
  return values;
}

// Times `convert` over the batch, one call per value. Class and unit positions pass through
// DoNotOptimize on every call, as a native call's arguments would arrive: nothing about the
// pair is known to the compiler, and nothing is carried from one call to the next (each value
// is read from memory, each result stored). Every side runs this same loop, so only the
// conversion differs.
template <int (*Convert)(int, int, int, double, double&)>
void Timed(benchmark::State& state, int unit_class, int from, int to) {
  const std::vector<double>& in = BatchValues();
  std::vector<double> out(kBatch);
  for (auto _ : state) {
    int codes = 0;
    for (int i = 0; i < kBatch; ++i) {
      int call_class = unit_class, call_from = from, call_to = to;
      benchmark::DoNotOptimize(call_class);
      benchmark::DoNotOptimize(call_from);
      benchmark::DoNotOptimize(call_to);
      codes |= Convert(call_class, call_from, call_to, in[i], out[i]);
    }
    benchmark::DoNotOptimize(codes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void Udunits(benchmark::State& state, cv_converter* const* converter_slot) {
  cv_converter* converter = *converter_slot;
  const std::vector<double>& in = BatchValues();
  std::vector<double> out(kBatch);
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter);
    for (int i = 0; i < kBatch; ++i) {
      cv_converter* call_converter = converter;
      benchmark::DoNotOptimize(call_converter);
      out[i] = cv_convert_double(call_converter, in[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_ConvertUnits_InToFt(benchmark::State& state) { Timed<qiv::ConvertUnits>(state, 0, 4, 5); }
void BM_Floor_InToFt(benchmark::State& state) { Timed<LinearFloor>(state, 0, 4, 5); }
void BM_Udunits_InToFt(benchmark::State& state) { Udunits(state, &g_inch_to_foot); }
void BM_ConvertUnits_DegCToDegF(benchmark::State& state) {
  Timed<qiv::ConvertUnits>(state, 4, 0, 1);
}
void BM_Floor_DegCToDegF(benchmark::State& state) { Timed<TemperatureFloor>(state, 4, 0, 1); }
void BM_FixedFormula_DegCToDegF(benchmark::State& state) {
  Timed<FixedTemperatureFormula>(state, 4, 0, 1);
}
void BM_Udunits_DegCToDegF(benchmark::State& state) { Udunits(state, &g_celsius_to_fahrenheit); }

BENCHMARK(BM_ConvertUnits_InToFt);
BENCHMARK(BM_Floor_InToFt);
BENCHMARK(BM_Udunits_InToFt);
BENCHMARK(BM_ConvertUnits_DegCToDegF);
BENCHMARK(BM_Floor_DegCToDegF);
BENCHMARK(BM_FixedFormula_DegCToDegF);
BENCHMARK(BM_Udunits_DegCToDegF);

// The timed pairs: ConvertUnits' class and positions, and the UDUNITS-2 converter.
struct Pair {
  const char* what;
  int unit_class, from, to;
  cv_converter* const* converter;
  const char* ours;
  const char* floor;
  const char* theirs;
  double target;  // the most ConvertUnits / floor may be
};

const Pair kPairs[] = {
    {"factor pair in -> ft", 0, 4, 5, &g_inch_to_foot, "BM_ConvertUnits_InToFt", "BM_Floor_InToFt",
     "BM_Udunits_InToFt", 1.15},
    {"temperature pair degC -> degF", 4, 0, 1, &g_celsius_to_fahrenheit,
     "BM_ConvertUnits_DegCToDegF", "BM_Floor_DegCToDegF", "BM_Udunits_DegCToDegF", 1.3},
};
int (*const kFloors[])(int, int, int, double, double&) = {LinearFloor, TemperatureFloor};
// Another side whose bits each pair's ConvertUnits must give: the fixed formula, for the
// temperature pair.
int (*const kAlsoExact[])(int, int, int, double, double&) = {LinearFloor, FixedTemperatureFormula};

// True when both sides give a result code 0 and answers equal to 12 significant digits for the
// timed value and a few others, printing each pair of answers.
bool AnswersAgree() {
  bool agree = true;
  for (std::size_t p = 0; p < std::size(kPairs); ++p) {
    const Pair& pair = kPairs[p];
    for (double value : {kTimedValue, 100.0, -40.0, 0.0}) {
      double ours = 0;
      const int code = qiv::ConvertUnits(pair.unit_class, pair.from, pair.to, value, ours);
      double floor = 0, also = 0;
      kFloors[p](pair.unit_class, pair.from, pair.to, value, floor);
      kAlsoExact[p](pair.unit_class, pair.from, pair.to, value, also);
      const double theirs = cv_convert_double(*pair.converter, value);
      const bool same = code == qiv::ConvertOk &&
                        std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(floor) &&
                        std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(also) &&
                        std::fabs(ours - theirs) <= 1e-12 * std::fabs(theirs);
      std::printf("check %s, %g: ConvertUnits %.17g, floor %.17g, cv_convert_double %.17g%s\n",
                  pair.what, value, ours, floor, theirs, same ? "" : "  DIFFERENT");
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

  // Unless told otherwise: ten repetitions of each, interleaved at random; ratios compare medians.
  qiv::bench::InterleavedArguments arguments(argc, argv, 10);
  argc = arguments.argc();
  argv = arguments.argv();
  qiv::bench::TimeReporter reporter;
  if (!qiv::bench::RunBenchmarks(argc, argv, reporter)) return 1;

  std::printf(
      "ratio ConvertUnits / floor (median CPU time; floor: the arithmetic alone, read or chosen"
      " by the run-time positions):\n");
  for (const Pair& pair : kPairs) {
    const double ours = reporter.CpuSeconds(pair.ours);
    const double floor = reporter.CpuSeconds(pair.floor);
    if (ours > 0 && floor > 0) {
      std::printf("  %-30s %.3f (ConvertUnits %.2f ns, floor %.2f ns; target <= %.2f)\n", pair.what,
                  ours / floor, ours * 1e9 / kBatch, floor * 1e9 / kBatch, pair.target);
    }
  }
  {
    const double ours = reporter.CpuSeconds("BM_ConvertUnits_DegCToDegF");
    const double fixed = reporter.CpuSeconds("BM_FixedFormula_DegCToDegF");
    if (ours > 0 && fixed > 0) {
      std::printf("  %-30s %.3f against the fixed formula x * 1.8 + 32 (%.2f ns; no target)\n",
                  "temperature pair degC -> degF", ours / fixed, fixed * 1e9 / kBatch);
    }
  }
  std::printf("ratio ConvertUnits / cv_convert_double (median CPU time, target <= 1.0):\n");
  for (const Pair& pair : kPairs) {
    const double ours = reporter.CpuSeconds(pair.ours);
    const double theirs = reporter.CpuSeconds(pair.theirs);
    if (ours > 0 && theirs > 0) {
      std::printf("  %-30s %.3f (cv_convert_double %.2f ns)\n", pair.what, ours / theirs,
                  theirs * 1e9 / kBatch);
    }
  }

  cv_free(g_inch_to_foot);
  cv_free(g_celsius_to_fahrenheit);
  ut_free_system(g_system);
  return 0;
}
