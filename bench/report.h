// The benchmark programs' reports: Google Benchmark's display as --benchmark_format and
// --benchmark_color ask for it, every run kept for the program's closing table, and that table
// printed where it does not spoil machine-readable output.
//
// Passing a reporter of our own to RunSpecifiedBenchmarks replaces the one the library would
// make from its flags, so this one makes the same choice itself: console (colour when the flag
// says so, or with "auto" when standard output is a terminal), json or csv.
#pragma once

#include "platform/tooling/terminal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class Report : public benchmark::BenchmarkReporter {
public:
    /// The figures of one benchmark: real time per iteration (the median over repetitions) and
    /// its counters.
    struct Result {
        double nanoseconds = 0;
        /// Its processor time, which a loaded machine disturbs less.
        double cpuNanoseconds = 0;
        std::map<std::string, double> counters;
        double Counter(const std::string& name) const {
            auto found = counters.find(name);
            return found == counters.end() ? 0 : found->second;
        }
    };

    /// Reads the output flags from the command line: construct it before benchmark::Initialize,
    /// which takes them out.
    Report(int argc, char** argv) {
        std::string format = "console", colour = "auto";
        for (int i = 1; i < argc; ++i) {
            Flag(argv[i], "benchmark_format", format);
            Flag(argv[i], "benchmark_color", colour);
        }
        m_machineReadable = format == "json" || format == "csv";
        if (format == "json") {
            m_display = std::make_unique<benchmark::JSONReporter>();
        } else if (format == "csv") {
            BENCHMARK_DISABLE_DEPRECATED_WARNING
            m_display = std::make_unique<benchmark::CSVReporter>();
            BENCHMARK_RESTORE_DEPRECATED_WARNING
        } else {
            bool inColour = colour == "auto" ? ColourTerminal() : Truthy(colour);
            m_display = std::make_unique<benchmark::ConsoleReporter>(
                inColour ? benchmark::ConsoleReporter::OO_ColorTabular
                         : benchmark::ConsoleReporter::OO_Tabular);
        }
    }

    bool ReportContext(const Context& context) override {
        m_display->SetOutputStream(&GetOutputStream());
        m_display->SetErrorStream(&GetErrorStream());
        return m_display->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        m_display->ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median)
                continue;
            Result& result = m_results[run.run_name.str()];
            result.nanoseconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            result.cpuNanoseconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
        }
    }

    void Finalize() override { m_display->Finalize(); }

    /// The result of the benchmark `name` (without aggregate suffix), or null when it did not run.
    const Result* Find(const std::string& name) const {
        auto found = m_results.find(name);
        return found == m_results.end() ? nullptr : &found->second;
    }
    /// Every result, by benchmark name.
    const std::map<std::string, Result>& Results() const { return m_results; }

    /// Where the closing table goes: standard output after the console display, standard error
    /// after json or csv, which then stay readable by programs.
    std::FILE* Table() const { return m_machineReadable ? stderr : stdout; }

    /// The end of a ratio's line: "(goal 2x)" when the ratio reaches its goal, else a mark that
    /// says it does not.
    static std::string Goal(double ratio, double goal) {
        char text[64];
        std::snprintf(text, sizeof text, ratio >= goal ? "(goal %gx)" : "BELOW GOAL (goal %gx)",
                      goal);
        return text;
    }

private:
    /// "--NAME=VALUE" or "-NAME=VALUE" sets `value`.
    static void Flag(std::string_view argument, std::string_view name, std::string& value) {
        for (std::string_view dashes : {"--", "-"}) {
            if (argument.starts_with(dashes) && argument.substr(dashes.size()).starts_with(name) &&
                argument.substr(dashes.size() + name.size()).starts_with("=")) {
                value = std::string(argument.substr(dashes.size() + name.size() + 1));
                return;
            }
        }
    }

    static bool Truthy(std::string value) {
        for (char& c : value)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return value == "1" || value == "t" || value == "true" || value == "y" || value == "yes" ||
               value == "on";
    }

    static bool ColourTerminal() {
        const char* term = std::getenv("TERM");
        return platform::IsTerminal(platform::StandardStream::Output) && term != nullptr &&
               *term != '\0' && std::strcmp(term, "dumb") != 0;
    }

    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
    bool m_machineReadable = false;
    std::map<std::string, Result> m_results;
};

/// Runs the registered benchmarks through a `Report` as a benchmark program's main does, then
/// has `summarise` print the closing table from the figures. Returns the program's exit status.
template <typename Summarise> int RunAndSummarise(int argc, char** argv, Summarise summarise) {
    Report reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summarise(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
