// Our UTF-16 formatter against the C library's swprintf on the same formats; prints the ratio
// of each case at the end of the run.
#include "platform/format.h"

#include "report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Counted in characters, not bytes: it sizes both buffers and is the limit passed to both
// formatters, so each side has the same room in its own character type.
constexpr size_t kCapacity = 256;

// One format expressed for both sides. Each callable fills a caller's buffer of kCapacity
// characters and returns its formatter's result, which the benchmark loop consumes.
struct FormatCase {
    // Ends both benchmark names, after "ours/" or "swprintf/", and PrintRatios looks results up by
    // it, so it must be unique among the cases.
    const char* name;
    std::function<size_t(char16_t*)> ours;
    std::function<int(wchar_t*)> swprintf;
};

const std::vector<FormatCase>& Cases() {
    // Static because the registered benchmarks keep references to these elements until they run,
    // long after RegisterCases has returned.
    static const std::vector<FormatCase> cases = {
        {"trace_line",
         [](char16_t* b) {
             return platform::Format(b, kCapacity, u"\nCDeviceBeeper       : Beep %d Hz %d msec",
                                     880, 250);
         },
         [](wchar_t* b) {
             return std::swprintf(b, kCapacity, L"\nCDeviceBeeper       : Beep %d Hz %d msec", 880,
                                  250);
         }},
        {"prefix_numbers",
         [](char16_t* b) {
             return platform::Format(b, kCapacity,
                                     u"[%02d-%02d-%02d] [%02d:%02d:%02d.%03d] (%05d) ", 2024, 3, 5,
                                     7, 8, 9, 45, 4711);
         },
         [](wchar_t* b) {
             // The widths are minimums: 2024 stays whole under %02d while 3 becomes 03, giving
             // "[2024-03-05] [07:08:09.045] (04711) ".
             return std::swprintf(b, kCapacity, L"[%02d-%02d-%02d] [%02d:%02d:%02d.%03d] (%05d) ",
                                  2024, 3, 5, 7, 8, 9, 45, 4711);
         }},
        {"padded_strings",
         [](char16_t* b) {
             return platform::Format(b, kCapacity, u"%-13s  %-20s: %s", u"VANTRELL",
                                     u"CAlertExtension", u"ProcessAlert");
         },
         [](wchar_t* b) {
             // Standard swprintf needs %ls for wide strings, where our format has %s. The 8
             // letters of VANTRELL are padded to 13 and the 15 of CAlertExtension to 20, five
             // spaces each.
             return std::swprintf(b, kCapacity, L"%-13ls  %-20ls: %ls", L"VANTRELL",
                                  L"CAlertExtension", L"ProcessAlert");
         }},
        {"hex_error",
         [](char16_t* b) {
             return platform::Format(b, kCapacity,
                                     u"\nCDeviceBusIoBase    : ERROR 0x%X %s %04X %08X", 2u,
                                     u"CreateFile", 0x2322u, 0x9C402004u);
         },
         [](wchar_t* b) {
             return std::swprintf(b, kCapacity, L"\nCDeviceBusIoBase    : ERROR 0x%X %ls %04X %08X",
                                  2u, L"CreateFile", 0x2322u, 0x9C402004u);
         }},
    };
    return cases;
}

/// The ratio table: time per call of ours against swprintf.
void PrintRatios(const bench::Report& report) {
    std::FILE* out = report.Table();
    std::fprintf(out, "\nours / swprintf (time per call, lower is faster):\n");
    for (const FormatCase& formatCase : Cases()) {
        const bench::Report::Result* ours = report.Find(std::string("ours/") + formatCase.name);
        const bench::Report::Result* theirs =
            report.Find(std::string("swprintf/") + formatCase.name);
        // A benchmark filter can leave out either half; without both times there is no ratio, so
        // the case gets no line.
        if (ours != nullptr && theirs != nullptr) {
            // With 50 ns for ours and 100 ns for swprintf the line ends in 0.50, half the time per
            // call.
            std::fprintf(out, "  %-16s %8.1f ns / %8.1f ns = %.2f\n", formatCase.name,
                         ours->nanoseconds, theirs->nanoseconds,
                         ours->nanoseconds / theirs->nanoseconds);
        }
    }
}

void RegisterCases() {
    // Bound by reference so that the lambdas capture the lasting element; a copy made here would
    // be gone before they run.
    for (const FormatCase& formatCase : Cases()) {
        benchmark::RegisterBenchmark((std::string("ours/") + formatCase.name).c_str(),
                                     [&formatCase](benchmark::State& state) {
                                         char16_t buffer[kCapacity];
                                         for (auto _ : state) {
                                             // Both sides are called through std::function, so the
                                             // same kind of indirect call is part of both times.
                                             benchmark::DoNotOptimize(formatCase.ours(buffer));
                                             // Makes the compiler treat the characters written to
                                             // the buffer as observed, not just the returned
                                             // value.
                                             benchmark::ClobberMemory();
                                         }
                                     });
        benchmark::RegisterBenchmark((std::string("swprintf/") + formatCase.name).c_str(),
                                     [&formatCase](benchmark::State& state) {
                                         wchar_t buffer[kCapacity];
                                         for (auto _ : state) {
                                             benchmark::DoNotOptimize(formatCase.swprintf(buffer));
                                             benchmark::ClobberMemory();
                                         }
                                     });
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::Report report(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Must precede the run, which covers only benchmarks already registered.
    RegisterCases();
    benchmark::RunSpecifiedBenchmarks(&report);
    // The report gets its figures during the run, so before it every lookup would return null and
    // no ratio would be printed.
    PrintRatios(report);
    benchmark::Shutdown();
    return 0;
}
