// One read of a 64 KiB segment: the identity re-checks before and after, the
// two copies and their comparison, and the parse. The goal is 100 µs or less.
//
// The reader refuses the superuser, so when started as root the program first
// copies the fixture producer into a scratch folder and then becomes the user
// "glowmark-test" (or nobody) for good, before anything is measured.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "FixtureProducerClient.h"
#include "serato/GMSeratoSegment.h"
#include "serato/SeratoSourceReader.h"
#include "support/UnprivilegedProducer.h"

namespace {

// Benchmark functions receive only their state, so main hands them the reader, the segment and the
// copied bytes through these globals. They have to be set before the benchmarks run. gReader only
// borrows the reader, which main owns.
glowmark::SeratoSourceReader* gReader = nullptr;
GMSeratoReader* gSegment = nullptr;
std::vector<std::uint8_t> gImage;

void BM_ReadSample(benchmark::State& state) {
  for (auto _ : state) {
    auto sample = gReader->read();
    // A read without a sample is counted and the loop goes on, so a nonzero "skipped" means the
    // average includes reads that gave nothing.
    if (!sample) state.counters["skipped"] += 1;
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_ReadSample)->Unit(benchmark::kMicrosecond);

void BM_SegmentCopy(benchmark::State& state) {
  // Allocated once, outside the loop, so the timing covers the copy and not the allocation.
  std::vector<std::uint8_t> destination(GMSeratoByteCount(gSegment));
  char message[256];
  for (auto _ : state) {
    std::size_t length = 0;
    std::uint64_t start = 0, end = 0;
    const int result = GMSeratoCopy(gSegment, destination.data(), destination.size(), &length, &start, &end,
                                    message, sizeof message);
    if (result != GMSeratoCopyDone) state.SkipWithError(message);
  }
}
BENCHMARK(BM_SegmentCopy)->Unit(benchmark::kMicrosecond);

// Works on the bytes main copied beforehand, so neither the live segment nor the copying enters
// the time.
void BM_Parse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(glowmark::SeratoSnapshot::parse(std::span<const std::uint8_t>(gImage)));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  glowmark::bench::UnprivilegedProducer scratch;
  if (!scratch.prepare(QStringLiteral(SERATO_FIXTURE_PRODUCER))) {
    std::fprintf(stderr, "bench_serato_read: cannot prepare an unprivileged fixture\n");
    return 1;
  }
  const QString producer = scratch.executable();
  const QString digest = scratch.digest();

  int status = 0;
  try {
    // The size matches the 65536 bytes gImage is given below. The deck commands come before the
    // first read, so that the segment describes two decks when it is copied for the parse.
    glowmark::fixture::FixtureProducer fixture(producer.toStdString(), {"--size", "65536", "--fill"});
    fixture.command("deck 0 video /Videos/opening loop.mp4");
    fixture.command("deck 0 position 93.25");
    fixture.command("deck 0 velocity 1");
    fixture.command("deck 1 audio /Music/next track.mp3");
    const auto reader = glowmark::openSeratoSharedStateReader(
        {.producerExecutablePath = producer, .expectedExecutableDigest = digest});
    // The settings hold bare pointers into these strings, so the strings are named locals that
    // outlive the call to GMSeratoOpen; temporaries would already be gone by then.
    const std::string accepted = producer.toStdString();
    const std::string expected = digest.toStdString();
    const GMSeratoSettings settings{accepted.c_str(), expected.c_str()};
    gSegment = GMSeratoOpen(&settings, nullptr, 0);
    gReader = reader.get();
    const auto first = reader->read();
    // Checked before anything is measured, since the benchmarks use both globals without a null
    // check. The exception ends in the handler below, which makes the exit status 1.
    if (!gSegment || !first) throw std::runtime_error("no sample");
    gImage.assign(65536, 0);
    std::size_t length = 0;
    std::uint64_t start = 0, end = 0;
    GMSeratoCopy(gSegment, gImage.data(), gImage.size(), &length, &start, &end, nullptr, 0);
    std::printf("segment %zu bytes, root %lld bytes\n", length,
                static_cast<long long>(first->snapshot.usedBytes));

    // The benchmarks run inside the try block because the fixture and the reader are its locals
    // and would be destroyed at its end. The segment is closed after the run, while the fixture
    // still exists.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GMSeratoClose(gSegment);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_serato_read: %s\n", error.what());
    status = 1;
  }
  return status;
}
