// Cost of a trace call site: switched off, and on with the console writing to /dev/null.
#include "debug/trace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>

namespace {

// A typical call site of the module.
void TraceSite(int frequency, int duration) {
    VANTRELL_TRACE(3, u"\nCDeviceBeeper       : Beep %d Hz %d msec", frequency, duration);
}

void BM_TraceOff(benchmark::State &state) {
    g_Debug.ApplySettings(CDebug::Settings{});
    int frequency = 880;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frequency);
        TraceSite(frequency, 250);
    }
}
BENCHMARK(BM_TraceOff);

// The same call site with an empty function in its place: the floor of the loop.
void BM_NoTraceSite(benchmark::State &state) {
    int frequency = 880;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frequency);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NoTraceSite);

// Standard output goes to /dev/null (see main), so this measures the facility and its write.
void TraceOn(benchmark::State &state, bool prefixes) {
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

void BM_TraceOnConsoleDevNull(benchmark::State &state) {
    TraceOn(state, false);
}
BENCHMARK(BM_TraceOnConsoleDevNull);

void BM_TraceOnConsoleDevNullWithPrefixes(benchmark::State &state) {
    TraceOn(state, true);
}
BENCHMARK(BM_TraceOnConsoleDevNullWithPrefixes);

} // namespace

// The results go to standard error, standard output (the trace console) to /dev/null.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("/dev/null");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
