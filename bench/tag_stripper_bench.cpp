// The tag stripper's cost per byte on short and on the longest lines.
// Run: cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DHTM2TXT_BENCH=ON &&
//      cmake --build build-bench --target tag_stripper_bench &&
//      build-bench/tag_stripper_bench
#include <benchmark/benchmark.h>

#include <string>

#include "converter/program_state.h"
#include "converter/tag_stripper.h"
#include "runtime/runtime.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

// Realistic markup: a tag, some text, an entity, another tag.
std::string makeLine(size_t length) {
  const std::string unit = "<td class=\"c\">Some text &amp; more</td> ";
  std::string line;
  while (line.size() < length) line += unit;
  line.resize(length);
  return line;
}

// Strips the same line over and over. With exact, so many values are alive
// that the stripper takes its exact byte-by-byte scan, as it does only when
// string space is nearly exhausted.
void strip(benchmark::State& st, bool exact) {
  SimOs os;
  SimMachine machine;
  Runtime rt(os, machine);
  std::vector<Text> fillers;
  ProgramState s;
  if (exact) {
    for (size_t i = 0; i < TextStorage::kMaxValues - 5; ++i) {
      fillers.push_back(constantText(rt.texts, "f"));
    }
    assignText(s.ch, constantText(rt.texts, "z"));
  }
  const std::string line = makeLine(static_cast<size_t>(st.range(0)));
  assignText(s.lineText, Text::fromBytes(rt.texts, line));
  for (auto _ : st) {
    stripLine(rt, s);
    benchmark::DoNotOptimize(s.outText.data());
    assignText(s.outText, Text());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void stripLines(benchmark::State& st) { strip(st, false); }
BENCHMARK(stripLines)->Arg(100)->Arg(32750);

void stripLinesExact(benchmark::State& st) { strip(st, true); }
BENCHMARK(stripLinesExact)->Arg(100)->Arg(32750);

}  // namespace
}  // namespace htm2txt

BENCHMARK_MAIN();
