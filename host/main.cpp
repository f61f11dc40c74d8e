// vantrell-host: runs the module library as the host service does and plays a scenario
// against it (the built-in demo, a scenario file, or commands typed at a prompt).
#include "scenario.h"
#include "simulator.h"
#include "speaker.h"

#include "platform/registry.h"
#include "platform/tooling/child_process.h"
#include "platform/tooling/dynamic_library.h"
#include "platform/tooling/program.h"
#include "platform/tooling/registry_write.h"
#include "platform/tooling/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

// Plays a list of host commands against a module library and turns the number of failed ones into
// the exit status. main fills Options from the command line, parses the scenario unless
// --interactive is given, and then makes the run folder, sets the environment variables, starts
// the device server where one is wanted and loads the module. RunCommands or RunInteractive then
// hands the commands one by one to the simulator. The environment is set before the module is
// loaded, and the module is unloaded before the speaker is stopped.
extern const char* const kDemoScenario;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitExpectationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;

constexpr int kExitInterrupted = 130;

const char* const kUsage = R"(usage: vantrell-host [options] [SCENARIO]

Loads the VANTRELL module library as the host does and plays SCENARIO (a file of
host commands; without one, the built-in demo) against it.

  --library PATH       the module library (default: libvantrell.so, on Windows
                       VANTRELL.dll, beside this program, else in the library
                       folder of the installation)
  --interactive        take the commands at a prompt instead of a scenario (type
                       help; quit or the end of the input ends)
  --trace N            the module's console trace level, 0 to 5, for this run (on
                       Windows set in the registry and put back afterwards)
  --xml                also print the text of every message
  --speaker emulate|audio|port
                       backend of the bus I/O device server started for the run
                       (emulate: recorded; audio: also heard on the sound card;
                       port: the real PC speaker, as root)
  --device-dir DIR     use the device server already serving in DIR (none is
                       started) and follow its tones
  --no-speaker         start no device server: the module finds no device
  --wav FILE           write the tones the module played as a WAV file
  --timeline FILE      draw the tones as an SVG timeline
  -h, --help           this text
  --version            the program's version

Expectations about tones are not checked where tones are not observed
(--no-speaker, a server in --device-dir without a tone stream, Windows).
Exit status: 0 when every expectation held, 1 when one failed, 2 for a malformed
scenario or command line, 3 when the module or the device server cannot be run,
130 when interrupted (SIGINT or SIGTERM; the summary so far is printed).
)";

struct Options {
    std::string library;
    std::string scenarioFile;
    bool interactive = false;
    int traceLevel = -1;
    bool showXml = false;
    std::string speakerBackend;
    std::string deviceDir;
    bool noSpeaker = false;
    std::string wavFile;
    std::string timelineFile;
};

/// Reads the command line; false with the mistake in `error`.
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
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(kExitOk);
        } else if (argument == "--version") {
            std::printf("vantrell-host %s\n", VANTRELL_VERSION_TEXT);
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
                error = "--trace takes a level from 0 to 5, not \"" + level + "\"";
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
                error = "--speaker takes emulate, audio or port, not \"" + options.speakerBackend +
                        "\"";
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
        } else if (argument.starts_with("-") && argument != "-") {
            error = "unknown option " + argument;
            return false;
        } else if (options.scenarioFile.empty()) {
            options.scenarioFile = argument;
        } else {
            error = "more than one scenario given (" + options.scenarioFile + ", " + argument + ")";
            return false;
        }
    }
    return true;
}

/// Options that cannot go together, or ask for what this run cannot do; false with `error`.
bool CheckOptions(const Options& options, bool deviceServerHere, std::string& error) {
    const bool ownServer = deviceServerHere && !options.noSpeaker && options.deviceDir.empty();
    const char* without = options.noSpeaker            ? "--no-speaker"
                          : !options.deviceDir.empty() ? "--device-dir"
                                                       : "Windows";
    if (options.noSpeaker && !options.deviceDir.empty()) {
        error = "--no-speaker and --device-dir exclude each other";
    } else if (!options.speakerBackend.empty() && !ownServer) {
        error = std::string("--speaker chooses the backend of the run's own device server, "
                            "which is not started with ") +
                without;
    } else if ((!options.wavFile.empty() || !options.timelineFile.empty()) && !ownServer) {
        error = std::string(options.wavFile.empty() ? "--timeline" : "--wav") +
                " records the tones of the run's own device server, which is not started with " +
                without;
    } else if (options.interactive && !options.scenarioFile.empty()) {
        error = "--interactive takes the commands at the prompt, not from " + options.scenarioFile;
    }
    return error.empty();
}

/// Whether `path` can be written, checked before the run so that a wrong path is reported at
/// once rather than after it. Leaves no file behind that was not there.
bool CanWrite(const std::string& path, std::string& reason) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        reason = "it is a folder";
        return false;
    }
    bool existed = std::filesystem::exists(path, ec);
    errno = 0;
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe) {
        reason = errno != 0 ? std::strerror(errno) : "it cannot be opened";
        return false;
    }
    probe.close();
    if (!existed)
        std::filesystem::remove(path, ec);
    return true;
}

/// Reads a whole scenario file; false with the reason in `error`.
bool ReadScenario(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot read " + path + ": it is a folder, not a scenario file";
        return false;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " +
                (errno != 0 ? std::strerror(errno) : std::string("it cannot be opened"));
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

/// Warns when --device-dir names a folder in which no device server can be serving.
void WarnAboutDeviceDir(host::Output& output, const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        output.Line("host",
                    "warning: " + folder + " is not a folder: the module will find no device");
    else if (!std::filesystem::exists(std::filesystem::path(folder) / "PqBusIo", ec))
        output.Line("host", "warning: no device in " + folder +
                                " (no PqBusIo socket): the module will find no device");
}

/// A folder of our own for the run (device socket, registry file), removed at the end.
class RunFolder {
public:
    // Tries up to 100 random names. create_directory returns false for a folder that already
    // exists, so the run does not adopt, and later delete, one that something else made. If no
    // attempt succeeds, the path stays empty, which main takes as failure.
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
        // An empty path means that no folder was created. The error_code overload reports a failed
        // removal without throwing out of the destructor.
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

constexpr const char16_t* kTraceKey = u"SOFTWARE\\Debug\\VANTRELL";
constexpr const char16_t* kConsoleLevel = u"ConDebugLevel";

/// A DWORD of the registry as the module reads it (the 64-bit view first), if it is one.
std::optional<uint32_t> ReadDword(const char16_t* subKey, const char16_t* name) {
    for (auto view : {platform::RegistryView::Force64, platform::RegistryView::Default}) {
        platform::RegistryKey key;
        uint32_t value = 0, size = sizeof value;
        platform::RegistryType type = platform::RegistryType::None;
        if (platform::OpenLocalMachineKey(subKey, view, &key) == platform::kRegistrySuccess &&
            platform::QueryValue(key, name, &type, &value, &size) == platform::kRegistrySuccess &&
            type == platform::RegistryType::Dword)
            return value;
    }
    return std::nullopt;
}

/// The module's console trace level for the run. On Linux a registry file in the run's folder,
/// named by VANTRELL_REGISTRY; on Windows the value in the registry itself, put back as it was
/// when the run ends.
class RunTraceLevel {
public:
    RunTraceLevel() = default;
    RunTraceLevel(const RunTraceLevel&) = delete;
    RunTraceLevel& operator=(const RunTraceLevel&) = delete;
    ~RunTraceLevel() {
        if (!m_setInRegistry)
            return;
        if (m_previous)
            platform::SetLocalMachineDword(kTraceKey, kConsoleLevel, *m_previous);
        else
            platform::DeleteLocalMachineValue(kTraceKey, kConsoleLevel);
    }

    /// False with the reason in `error` when the level cannot be set.
    bool Set(int level, const std::filesystem::path& folder, std::string& error) {
        if (platform::CurrentSystemKind() == platform::SystemKind::Linux)
            return WriteRegistryFile(level, folder / "trace.reg", error);
        m_previous = ReadDword(kTraceKey, kConsoleLevel);
        uint32_t result =
            platform::SetLocalMachineDword(kTraceKey, kConsoleLevel, static_cast<uint32_t>(level));
        if (result != platform::kRegistrySuccess) {
            error =
                "--trace cannot set HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL\\ConDebugLevel"
                " (error " +
                std::to_string(result) +
                (result == platform::kRegistryAccessDenied ? ": run as administrator)" : ")");
            return false;
        }
        m_setInRegistry = true;
        return true;
    }

private:
    static bool WriteRegistryFile(int level, const std::filesystem::path& file,
                                  std::string& error) {
        std::ofstream out(file);
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\r\n"
            << "\"ConDebugLevel\"=dword:0000000" << level << "\r\n";
        out.close();
        if (!out.good() || !platform::SetEnvironmentVariable("VANTRELL_REGISTRY", file.string())) {
            error = "cannot write the trace registry file " + file.string();
            return false;
        }
        return true;
    }

    bool m_setInRegistry = false;
    std::optional<uint32_t> m_previous;
};

/// Whether the module's trace configuration, as the module will read it, sends lines to the
/// console, or may do so later (re-read while the module runs).
bool ModuleMayTraceToConsole() {
    return ReadDword(kTraceKey, kConsoleLevel).value_or(0) != 0 ||
           ReadDword(u"SOFTWARE\\Debug", u"DynamicUpdate").value_or(0) != 0;
}

int RunCommands(host::HostSimulator& simulator, host::Output& output,
                const std::vector<host::Command>& commands, const std::string& source) {
    int failed = 0;
    for (const host::Command& command : commands) {
        if (platform::StopRequested())
            break;
        if (!simulator.Run(command)) {
            ++failed;
            output.Error(source + ":" + std::to_string(command.line) +
                         ": expectation failed: " + command.source);
        }
    }
    return failed;
}

int RunInteractive(host::HostSimulator& simulator, host::Output& output) {
    // A prompt only for a person: commands piped in are read without one.
    const bool atTerminal = platform::IsTerminal(platform::StandardStream::Input);
    int failed = 0;
    int lineNumber = 0;
    std::string line;
    for (;;) {
        if (atTerminal)
            output.Prompt("vantrell> ");
        bool read = static_cast<bool>(std::getline(std::cin, line));
        if (atTerminal)
            output.InputEnded(read && !platform::StopRequested());
        if (!read || platform::StopRequested())
            break;
        ++lineNumber;
        if (lineNumber == 1)
            host::SkipByteOrderMark(line);
        std::string word = line;
        while (!word.empty() && (word.back() == ' ' || word.back() == '\r'))
            word.pop_back();
        if (word == "quit" || word == "exit")
            break;
        if (word == "help" || word == "?") {
            output.Plain(host::CommandHelp());
            continue;
        }
        std::string error;
        auto command = host::ParseLine(line, lineNumber, error);
        if (!error.empty())
            output.Error(error + (error.starts_with("unknown command") ? " (try: help)" : ""));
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
    // The device server serves Linux alone; on Windows the module looks for the kernel device,
    // and the tones it plays cannot be observed from here.
    const bool deviceServerHere = platform::CurrentSystemKind() == platform::SystemKind::Linux;
    if (!ParseOptions(argc, argv, options, error) ||
        !CheckOptions(options, deviceServerHere, error)) {
        std::fprintf(stderr, "vantrell-host: %s (see vantrell-host --help)\n", error.c_str());
        return kExitUsage;
    }
    for (const std::string* file : {&options.wavFile, &options.timelineFile}) {
        std::string reason;
        if (!file->empty() && !CanWrite(*file, reason)) {
            std::fprintf(stderr, "vantrell-host: cannot write %s: %s\n", file->c_str(),
                         reason.c_str());
            return kExitUsage;
        }
    }

    std::vector<host::Command> commands;
    std::string source = options.scenarioFile.empty() ? "demo" : options.scenarioFile;
    if (!options.interactive) {
        std::string text = kDemoScenario;
        if (!options.scenarioFile.empty() && !ReadScenario(options.scenarioFile, text, error)) {
            std::fprintf(stderr, "vantrell-host: %s\n", error.c_str());
            return kExitUsage;
        }
        host::ScenarioError scenarioError;
        if (!host::ParseScenario(text, source, commands, scenarioError)) {
            std::fprintf(stderr, "%s\n", scenarioError.ToString().c_str());
            return kExitUsage;
        }
    }

    // From here on an interruption ends the run in order: the module is unloaded, the device
    // server stopped, the run's folder removed and the summary so far printed.
    platform::CatchStopRequests();
    RunFolder folder;
    if (folder.Path().empty()) {
        std::fprintf(stderr, "vantrell-host: cannot make a folder for the run\n");
        return kExitCannotRun;
    }
    RunTraceLevel traceLevel;
    if (options.traceLevel >= 0 && !traceLevel.Set(options.traceLevel, folder.Path(), error)) {
        std::fprintf(stderr, "vantrell-host: %s\n", error.c_str());
        return kExitCannotRun;
    }

    host::Output output(options.showXml, ModuleMayTraceToConsole());
    host::Speaker speaker(output);
    std::string deviceDir = options.deviceDir.empty() ? folder.Path().string() : options.deviceDir;
    platform::SetEnvironmentVariable("VANTRELL_DEVICE_DIR", deviceDir);
    std::string unobserved;
    if (!deviceServerHere) {
        unobserved = "no device server on this system";
    } else if (options.noSpeaker) {
        unobserved = "no speaker: --no-speaker";
    } else {
        if (!options.deviceDir.empty())
            WarnAboutDeviceDir(output, deviceDir);
        host::Speaker::Options speakerOptions{
            BesideProgram("pqbusio"),
            options.speakerBackend.empty() ? "emulate" : options.speakerBackend,
            deviceDir,
            options.wavFile,
            options.timelineFile,
            !options.deviceDir.empty()};
        if (!speaker.Start(speakerOptions, error)) {
            if (options.deviceDir.empty()) {
                output.Error("vantrell-host: " + error);
                return kExitCannotRun;
            }
            unobserved = "the device server in " + deviceDir + " offers no tone stream";
            output.Line("host", "tones are not observed: " + unobserved);
        }
    }

    int failed = 0;
    bool recorded = true;
    {
        host::HostSimulator simulator(output, speaker, unobserved);
        std::string library = options.library.empty() ? DefaultLibrary() : options.library;
        if (!simulator.LoadModule(library, error)) {
            output.Error("vantrell-host: " + error);
            return kExitCannotRun;
        }
        failed = options.interactive ? RunInteractive(simulator, output)
                                     : RunCommands(simulator, output, commands, source);
        if (platform::StopRequested())
            output.Line("host", "interrupted: ending the run");
        simulator.UnloadModule();
        recorded = speaker.Stop();
        simulator.PrintSummary(failed);
    }
    if (platform::StopRequested())
        return kExitInterrupted;
    if (!recorded) {
        output.Error("vantrell-host: the device server failed (see its lines above)");
        return kExitCannotRun;
    }
    return failed == 0 ? kExitOk : kExitExpectationFailed;
}
