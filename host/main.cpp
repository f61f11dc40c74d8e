// vantrell-host: runs the module library as the host service does and plays a scenario
// against it (the built-in demo, a scenario file, or commands typed at a prompt).
#include "scenario.h"
#include "simulator.h"
#include "speaker.h"

#include "platform/child_process.h"
#include "platform/dynamic_library.h"
#include "platform/system_kind.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

extern const char* const kDemoScenario;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitExpectationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;

const char* const kUsage = R"(usage: vantrell-host [options] [SCENARIO]

Loads the VANTRELL module library as the host does and plays SCENARIO (a file of
host commands; without one, the built-in demo) against it.

  --library PATH       the module library (default: libvantrell.so, on Windows
                       VANTRELL.dll, beside this program, else in the library
                       folder of the installation)
  --interactive        take the commands at a prompt (type help)
  --trace N            the module's console trace level, 0 to 5, through a registry
                       file written for the run
  --xml                also print the text of every message
  --speaker emulate|audio|port
                       backend of the bus I/O device server started for the run
                       (emulate: recorded; audio: also heard on the sound card;
                       port: the real PC speaker, as root)
  --device-dir DIR     use the device server already serving in DIR (none is started)
  --no-speaker         start no device server: the module finds no device
  --wav FILE           write the tones the module played as a WAV file
  --timeline FILE      draw the tones as an SVG timeline
  --help               this text

Exit status: 0 when every expectation held, 1 when one failed, 2 for a malformed
scenario or command line, 3 when the module or the device server cannot be run.
)";

struct Options {
    std::string library;
    std::string scenarioFile;
    bool interactive = false;
    int traceLevel = -1;
    bool showXml = false;
    std::string speakerBackend = "emulate";
    std::string deviceDir;
    bool noSpeaker = false;
    std::string wavFile;
    std::string timelineFile;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                error = argument + " needs a value";
                return false;
            }
            target = argv[++i];
            return true;
        };
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(kExitOk);
        } else if (argument == "--library") {
            if (!value(options.library))
                return false;
        } else if (argument == "--interactive") {
            options.interactive = true;
        } else if (argument == "--trace") {
            std::string level;
            if (!value(level))
                return false;
            if (level.size() != 1 || level[0] < '0' || level[0] > '5') {
                error = "--trace takes a level from 0 to 5";
                return false;
            }
            options.traceLevel = level[0] - '0';
        } else if (argument == "--xml") {
            options.showXml = true;
        } else if (argument == "--speaker") {
            if (!value(options.speakerBackend))
                return false;
            if (options.speakerBackend != "emulate" && options.speakerBackend != "audio" &&
                options.speakerBackend != "port") {
                error = "--speaker takes emulate, audio or port";
                return false;
            }
        } else if (argument == "--device-dir") {
            if (!value(options.deviceDir))
                return false;
        } else if (argument == "--no-speaker") {
            options.noSpeaker = true;
        } else if (argument == "--wav") {
            if (!value(options.wavFile))
                return false;
        } else if (argument == "--timeline") {
            if (!value(options.timelineFile))
                return false;
        } else if (argument.starts_with("--")) {
            error = "unknown option " + argument;
            return false;
        } else if (options.scenarioFile.empty()) {
            options.scenarioFile = argument;
        } else {
            error = "more than one scenario given";
            return false;
        }
    }
    return true;
}

/// A folder of our own for the run (device socket, registry file), removed at the end.
class RunFolder {
public:
    RunFolder() {
        std::error_code ignored;
        auto base = std::filesystem::temp_directory_path(ignored);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            auto candidate = base / ("vantrell-host-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, ignored))
                m_path = candidate;
        }
    }
    ~RunFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Points the module's trace configuration at a registry file that sets the console level.
bool WriteTraceRegistry(const std::filesystem::path& file, int level) {
    std::ofstream out(file);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\r\n"
        << "\"ConDebugLevel\"=dword:0000000" << level << "\r\n";
    out.close();
    return out.good() && platform::SetEnvironmentVariable("VANTRELL_REGISTRY", file.string());
}

int RunCommands(host::HostSimulator& simulator, const std::vector<host::Command>& commands,
                const std::string& source) {
    int failed = 0;
    for (const host::Command& command : commands) {
        if (!simulator.Run(command)) {
            ++failed;
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", source.c_str(),
                         command.line, command.source.c_str());
        }
    }
    return failed;
}

int RunInteractive(host::HostSimulator& simulator) {
    int failed = 0;
    int lineNumber = 0;
    std::string line;
    for (;;) {
        std::fputs("vantrell> ", stdout);
        std::fflush(stdout);
        if (!std::getline(std::cin, line))
            break;
        ++lineNumber;
        if (line == "quit" || line == "exit")
            break;
        if (line == "help" || line == "?") {
            std::fputs(host::CommandHelp(), stdout);
            continue;
        }
        std::string error;
        auto command = host::ParseLine(line, lineNumber, error);
        if (!error.empty())
            std::printf("%s\n", error.c_str());
        else if (command && !simulator.Run(*command))
            ++failed;
    }
    return failed;
}

std::string BesideProgram(const std::string& name) {
    return (std::filesystem::path(platform::GetExecutablePath()).parent_path() / name).string();
}

/// The module library built beside this program, or the one installed with it.
std::string DefaultLibrary() {
    std::string name = platform::SharedLibraryFileName("vantrell");
    std::string beside = BesideProgram(name);
    std::error_code ignored;
    if (std::filesystem::exists(beside, ignored))
        return beside;
    auto installed = std::filesystem::path(BesideProgram(VANTRELL_LIBRARY_FROM_PROGRAM)) / name;
    return installed.lexically_normal().string();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vantrell-host: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }

    std::vector<host::Command> commands;
    std::string source = options.scenarioFile.empty() ? "demo" : options.scenarioFile;
    if (!options.interactive) {
        std::string text = kDemoScenario;
        if (!options.scenarioFile.empty()) {
            std::ifstream in(options.scenarioFile, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "vantrell-host: cannot read %s\n", source.c_str());
                return kExitUsage;
            }
            std::ostringstream content;
            content << in.rdbuf();
            text = content.str();
        }
        host::ScenarioError scenarioError;
        if (!host::ParseScenario(text, source, commands, scenarioError)) {
            std::fprintf(stderr, "%s\n", scenarioError.ToString().c_str());
            return kExitUsage;
        }
    }

    RunFolder folder;
    if (folder.Path().empty()) {
        std::fprintf(stderr, "vantrell-host: cannot make a folder for the run\n");
        return kExitCannotRun;
    }
    if (options.traceLevel >= 0 && !WriteTraceRegistry(folder.Path() / "trace.reg",
                                                       options.traceLevel)) {
        std::fprintf(stderr, "vantrell-host: cannot write the trace registry file\n");
        return kExitCannotRun;
    }

    host::Output output(options.showXml, options.traceLevel > 0);
    host::Speaker speaker(output);
    std::string deviceDir = options.deviceDir.empty() ? folder.Path().string() : options.deviceDir;
    platform::SetEnvironmentVariable("VANTRELL_DEVICE_DIR", deviceDir);
    std::string unobserved;
    // The device server serves Linux alone; on Windows the module looks for the kernel device,
    // and the tones it plays cannot be observed from here.
    if (platform::CurrentSystemKind() != platform::SystemKind::Linux) {
        unobserved = "no device server on this system";
    } else if (options.noSpeaker) {
        unobserved = "no speaker: --no-speaker";
    } else {
        host::Speaker::Options speakerOptions{BesideProgram("pqbusio"), options.speakerBackend,
                                              deviceDir, options.wavFile, options.timelineFile,
                                              !options.deviceDir.empty()};
        if (!speaker.Start(speakerOptions, error)) {
            if (options.deviceDir.empty()) {
                std::fprintf(stderr, "vantrell-host: %s\n", error.c_str());
                return kExitCannotRun;
            }
            unobserved = "the device server in " + deviceDir + " offers no tone stream";
            output.Line("host", "tones are not observed: " + unobserved);
        }
    }

    int failed = 0;
    {
        host::HostSimulator simulator(output, speaker, unobserved);
        std::string library = options.library.empty() ? DefaultLibrary() : options.library;
        if (!simulator.LoadModule(library, error)) {
            std::fprintf(stderr, "vantrell-host: %s\n", error.c_str());
            return kExitCannotRun;
        }
        failed = options.interactive ? RunInteractive(simulator)
                                     : RunCommands(simulator, commands, source);
        simulator.UnloadModule();
        speaker.Stop();
        simulator.PrintSummary(failed);
    }
    return failed == 0 ? kExitOk : kExitExpectationFailed;
}
