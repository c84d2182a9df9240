// The tag stripper's cost per byte on short and on the longest lines, and
// that of stripping the whole lines of a 128 KB buffer at once.
// Run: cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DHTM2TXT_BENCH=ON &&
//      cmake --build build-bench --target tag_stripper_bench &&
//      build-bench/tag_stripper_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "converter/program_state.h"
#include "converter/tag_stripper.h"
#include "converter/whole_blocks.h"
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

// A buffer of 128 KB of lines of the given length with CR LF, stripped
// whole again and again, in the form of the scan chosen for the machine or
// in the one given.
void stripBuffer(benchmark::State& st, const VectorTarget* target) {
  chooseVectorTarget(target);
  const std::string line = makeLine(static_cast<size_t>(st.range(0))) + "\r\n";
  std::string buffer;
  while (buffer.size() + line.size() <= 128 * 1024) buffer += line;
  std::vector<uint8_t> out(2 * buffer.size() + 64);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
  for (auto _ : st) {
    bool inTag = false;
    const WholeLines lines = stripWholeLines({bytes, buffer.size()}, inTag, out.data(), 32750);
    benchmark::DoNotOptimize(lines.written);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * buffer.size()));
  chooseVectorTarget(nullptr);
}
BENCHMARK_CAPTURE(stripBuffer, chosen, nullptr)->Arg(8)->Arg(70)->Arg(30000);

// The same in each form that the processor runs.
const bool kEveryTarget = [] {
  for (const VectorTarget& target : vectorTargets()) {
    if (!target.runsHere()) continue;
    benchmark::RegisterBenchmark((std::string("stripBuffer/") + target.name).c_str(), stripBuffer,
                                 &target)
        ->Arg(8)
        ->Arg(70)
        ->Arg(30000);
  }
  return true;
}();

}  // namespace
}  // namespace htm2txt

BENCHMARK_MAIN();
