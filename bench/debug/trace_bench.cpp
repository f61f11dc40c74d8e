// Cost of a trace call site: switched off, and on with the console writing to /dev/null; ends
// with each cost against the loop without a call site.
#include "debug/trace.h"
#include "platform/console.h"
#include "platform/text.h"
#include "report.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A typical call site of the module.
void TraceSite(int frequency, int duration) {
    VANTRELL_TRACE(3, u"\nCDeviceBeeper       : Beep %d Hz %d msec", frequency, duration);
}

void BM_TraceOff(benchmark::State& state) {
    g_Debug.ApplySettings(CDebug::Settings{});
    int frequency = 880;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frequency);
        TraceSite(frequency, 250);
    }
}
BENCHMARK(BM_TraceOff);

// The same call site with an empty function in its place: the floor of the loop.
void BM_NoTraceSite(benchmark::State& state) {
    int frequency = 880;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frequency);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NoTraceSite);

// The console's lines go to /dev/null through a writer of the same work as the console's (the
// text as UTF-8 in one unbuffered write), so this measures the facility and its write while the
// results keep standard output.
std::FILE* g_devNull = nullptr;

void WriteToDevNull(const char16_t* text, size_t length) {
    std::string utf8 = platform::Utf16ToUtf8(std::u16string_view(text, length));
    std::fwrite(utf8.data(), 1, utf8.size(), g_devNull);
}

void TraceOn(benchmark::State& state, bool prefixes) {
    CDebug::Settings settings;
    settings.consoleLevel = 5;
    if (prefixes) {
        settings.dateStampOn = settings.timeStampOn = settings.threadIdOn = 1;
        settings.cpuIdOn = settings.appNameOn = 1;
    }
    g_Debug.ApplySettings(settings);
    int frequency = 880;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frequency);
        TraceSite(frequency, 250);
    }
    g_Debug.ApplySettings(CDebug::Settings{});
}

void BM_TraceOnConsoleDevNull(benchmark::State& state) {
    TraceOn(state, false);
}
BENCHMARK(BM_TraceOnConsoleDevNull);

void BM_TraceOnConsoleDevNullWithPrefixes(benchmark::State& state) {
    TraceOn(state, true);
}
BENCHMARK(BM_TraceOnConsoleDevNullWithPrefixes);

/// The closing table: the time of each call site and its cost over the empty loop.
void PrintTable(const bench::Report& report) {
    std::FILE* out = report.Table();
    const bench::Report::Result* floor = report.Find("BM_NoTraceSite");
    std::fprintf(out, "\n%-40s %10s %12s\n", "call site", "ns", "x no site");
    for (const char* name : {"BM_NoTraceSite", "BM_TraceOff", "BM_TraceOnConsoleDevNull",
                             "BM_TraceOnConsoleDevNullWithPrefixes"}) {
        const bench::Report::Result* result = report.Find(name);
        if (result == nullptr)
            continue;
        std::fprintf(out, "%-40s %10.1f %11.1fx\n", name, result->nanoseconds,
                     floor != nullptr && floor->nanoseconds > 0
                         ? result->nanoseconds / floor->nanoseconds
                         : 0.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::Report report(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_devNull = std::fopen("/dev/null", "w");
    if (g_devNull == nullptr) {
        std::perror("/dev/null");
        return 1;
    }
    std::setvbuf(g_devNull, nullptr, _IONBF, 0);
    const platform::ConsoleWriter previous = platform::SetConsoleWriterForTesting(WriteToDevNull);
    benchmark::RunSpecifiedBenchmarks(&report);
    platform::SetConsoleWriterForTesting(previous);
    PrintTable(report);
    benchmark::Shutdown();
    return 0;
}
