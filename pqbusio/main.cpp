// pqbusio: the bus I/O device server. Answers the port requests of the module's
// speaker beeper on a Unix socket, with an emulated speaker (heard on the PC speaker's
// input device or the sound card, or only recorded), the real ports or a backend that
// fails every request.
#include "port_backend.h"
#include "server.h"
#include "speaker_model.h"
#include "timeline_svg.h"
#include "tone_output.h"
#include "tone_stream.h"
#include "unix_socket.h"
#include "wav_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// Port requests arrive at the server and go to one backend: the speaker model itself, the real
// ports paired with that model, or one that refuses them. The model reports tone starts and ends
// to a listener in main(), which drives the sound output if there is one, prints a line and
// publishes it to the tone stream. Everything that can fail early is opened or checked before the
// serving line is printed; then Run() holds the main thread until a stop is requested, and the
// files are written from the recorded tones. With --watch none of that is set up, and the process
// only copies another server's stream.
constexpr const char* kDefaultDeviceDir = "/run/vantrell";
constexpr const char* kDefaultName = "PqBusIo";

// The sample tone lines show the format ToneLine() builds and the simulator's Speaker::Hear()
// parses with sscanf, so a change of format has to be made in all three places.
constexpr const char* kUsage =
    "usage: pqbusio [options]\n"
    "       pqbusio --watch [--device-dir DIR] [--name NAME]\n"
    "Serves the bus I/O device (\\\\.\\Global\\NAME) on the Unix socket DIR/NAME, and its tone\n"
    "events on DIR/NAME.tones; with --watch, prints the tone events of the server there.\n"
    "\n"
    "  --backend emulate|evdev|audio|port|reject\n"
    "                      emulate: a model of timer channel 2 and the speaker port that\n"
    "                      records every tone (default); evdev: the model's tones on the\n"
    "                      PC speaker's input device; audio: the model's tones as a square\n"
    "                      wave on the sound card; port: the real ports through /dev/port\n"
    "                      (root, x86 PC speaker); reject: fails every request\n"
    "  --evdev PATH        the speaker's input device of the evdev backend (default\n"
    "                      /dev/input/by-path/platform-pcspkr-event-spkr)\n"
    "  --audio-device NAME ALSA playback device of the audio backend (default \"default\")\n"
    "  --reject-error N    Windows error code of the reject backend (default 31)\n"
    "  --device-dir DIR    socket folder (default $VANTRELL_DEVICE_DIR or /run/vantrell)\n"
    "  --name NAME         socket name (default PqBusIo)\n"
    "  --wav FILE          at exit, write the tones as 16-bit mono 44100 Hz WAV\n"
    "  --timeline FILE     at exit, write an SVG picture of frequency against time\n"
    "  --watch             serve nothing: print the tone lines of the server in DIR until\n"
    "                      it stops\n"
    "  --quiet             print no tone lines (the tone stream still carries them)\n"
    "  -h, --help          this text\n"
    "  --version           the program's version\n"
    "\n"
    "Prints a line when a tone starts and when it ends, e.g.\n"
    "  tone 1 starts: 2303.4 Hz (count 518) at 0.512 s\n"
    "  tone 1 ends: 2303.4 Hz (count 518) at 0.512 s for 150.1 ms\n"
    "SIGINT or SIGTERM stop the server; the WAV and timeline files are written then.\n"
    "Started by a service manager with its sockets (LISTEN_FDS), serves those instead of\n"
    "creating DIR/NAME and DIR/NAME.tones, and leaves them in place at the end.\n"
    "Exit status: 0 stopped cleanly, 1 cannot serve (or watch), 2 wrong command line.\n";

// An empty wavFile or timelineFile means that file is not wanted. deviceDir has no default here
// because ParseOptions() takes it from the environment first.
struct Options {
    std::string backend = "emulate";
    std::string evdevDevice = pqbusio::kDefaultSpeakerEventDevice;
    std::string audioDevice = "default";
    bool quiet = false;
    uint32_t rejectError = pqbusio::kErrorGenFailure;
    std::string deviceDir;
    std::string name = kDefaultName;
    std::string wavFile;
    std::string timelineFile;
    bool watch = false;
};

// Exit codes: 0 stopped cleanly, 1 could not serve, 2 wrong command line.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "pqbusio: %s (see pqbusio --help)\n", message.c_str());
    std::exit(2);
}

// Returns only for a usable command line: help and version exit with 0, mistakes with 2. Options
// apply from left to right, so the last of a repeated option wins.
Options ParseOptions(int argc, char** argv) {
    Options options;
    const char* fromEnvironment = std::getenv("VANTRELL_DEVICE_DIR");
    // A variable that is set but empty counts as unset. --device-dir is read later and so
    // overrides both.
    options.deviceDir = fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultDeviceDir;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (option == "--version") {
            std::printf("pqbusio %s\n", VANTRELL_VERSION_TEXT);
            std::exit(0);
        }
        if (option == "--watch" || option == "--quiet") {
            (option == "--watch" ? options.watch : options.quiet) = true;
            continue;
        }
        // Each of these takes the next argument as its value. The chain below ends in a plain else
        // for --timeline, so a new entry also needs its own branch, or its value would land in
        // timelineFile.
        static const char* const kWithValue[] = {"--backend",      "--evdev",      "--audio-device",
                                                 "--reject-error", "--device-dir", "--name",
                                                 "--wav",          "--timeline"};
        if (std::find(std::begin(kWithValue), std::end(kWithValue), option) ==
            std::end(kWithValue)) {
            UsageError("unknown option " + option);
        }
        if (i + 1 >= argc) {
            UsageError(option + " needs a value");
        }
        // The value is taken as it stands, even if it looks like an option: "--wav --quiet" names
        // a file "--quiet".
        std::string value = argv[++i];
        if (option == "--backend") {
            options.backend = value;
        } else if (option == "--evdev") {
            options.evdevDevice = value;
        } else if (option == "--audio-device") {
            options.audioDevice = value;
        } else if (option == "--reject-error") {
            char* end = nullptr;
            // Base 0 reads decimal, hexadecimal and octal, so 31, 0x1F and 037 give the same code.
            // The end pointer must reach the terminator, which refuses "31x"; an empty value would
            // pass that test and is therefore checked separately.
            unsigned long code = std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0' || code == 0 || code > 0xFFFFFFFFul) {
                UsageError("--reject-error needs a non-zero error code, not \"" + value + "\"");
            }
            options.rejectError = static_cast<uint32_t>(code);
        } else if (option == "--device-dir") {
            options.deviceDir = value;
        } else if (option == "--name") {
            options.name = value;
        } else if (option == "--wav") {
            options.wavFile = value;
        } else {
            options.timelineFile = value;
        }
    }
    // Checked after the loop, so only the backend that finally applies is judged.
    static const char* const kBackends[] = {"emulate", "evdev", "audio", "port", "reject"};
    if (std::find(std::begin(kBackends), std::end(kBackends), options.backend) ==
        std::end(kBackends)) {
        UsageError("unknown backend " + options.backend +
                   " (emulate, evdev, audio, port or reject)");
    }
    return options;
}

/// Whether `path` can be written, checked before serving so that a wrong path is reported at
/// once rather than after the run. Leaves no file behind that was not there.
bool CanWrite(const std::string& path, std::string& reason) {
    std::error_code ec;
    bool existed = std::filesystem::exists(path, ec);
    // The stream need not set errno when it fails; clearing it keeps an older, unrelated error
    // from being given as the reason.
    errno = 0;
    // Append mode creates a missing file but does not truncate an existing one, so an earlier
    // recording keeps its content until the run ends and WriteFile() replaces it.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe) {
        reason = errno != 0 ? std::strerror(errno) : "cannot open it";
        return false;
    }
    probe.close();
    if (!existed) {
        std::filesystem::remove(path, ec);
    }
    return true;
}

// Opens the file afresh, lets the callback fill it and reports the outcome. The callback is not
// called if the file cannot be opened.
bool WriteFile(const std::string& path, const char* what,
               const std::function<void(std::ostream&)>& write) {
    std::ofstream out(path, std::ios::binary);
    if (out) {
        write(out);
        // Closing flushes the buffer, so an error that shows only then, such as a full disk, is
        // still caught by the test below.
        out.close();
    }
    if (!out) {
        std::fprintf(stderr, "pqbusio: cannot write %s %s\n", what, path.c_str());
        return false;
    }
    std::printf("pqbusio: wrote %s %s\n", what, path.c_str());
    return true;
}

// Not owned: it points at main()'s server from the time its sockets are open until Run() has
// returned, and is null in watch mode.
pqbusio::Server* g_server = nullptr;
volatile std::sig_atomic_t g_stopWatching = 0;

// Serves both modes: a server is asked to stop through the pointer, while Watch() looks at the
// flag. It runs in signal context, so whatever RequestStop() does must be async-signal-safe.
extern "C" void OnStopSignal(int) {
    if (g_server) {
        g_server->RequestStop();
    }
    g_stopWatching = 1;
}

void HandleStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

/// A program that reads our lines through a pipe (the host simulator) may end without stopping
/// us, e.g. killed by a signal: stop serving as soon as the pipe has no reader any more.
void StopWhenOutputReaderLeaves(pqbusio::Server& server, const std::atomic<bool>& stopped) {
    while (!stopped) {
        // No events are requested because POLLERR and POLLHUP are reported regardless. Asking for
        // POLLOUT would make poll() return at once on a writable pipe and turn this loop into a
        // busy one.
        pollfd output{STDOUT_FILENO, 0, 0};
        // The 200 ms limit also bounds how long main() waits in join() after it sets `stopped`.
        if (poll(&output, 1, 200) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0) {
            server.RequestStop();
            return;
        }
    }
}

/// The line printed and streamed for a tone event.
std::string ToneLine(pqbusio::ToneEvent event, unsigned number, const pqbusio::RecordedTone& tone,
                     double origin) {
    // Both lines of a tone give its start, counted from `origin`; only the end line adds the
    // duration. A tone from 512 ms to 662.1 ms after the origin ends with "at 0.512 s for 150.1
    // ms".
    char text[160];
    int length = std::snprintf(text, sizeof text, "tone %u %s: %.1f Hz (count %u) at %.3f s",
                               number, event == pqbusio::ToneEvent::Started ? "starts" : "ends",
                               tone.frequencyHz, tone.count, (tone.startMs - origin) / 1000);
    if (event == pqbusio::ToneEvent::Ended) {
        std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " for %.1f ms",
                      tone.endMs - tone.startMs);
    }
    return text;
}

/// --watch: copies the tone stream of the server in the folder to our output until it ends.
int Watch(const Options& options) {
    std::string path =
        (std::filesystem::path(options.deviceDir) / pqbusio::ToneStreamName(options.name)).string();
    std::string error;
    int fd = pqbusio::ConnectToSocket(path, error);
    if (fd < 0) {
        std::fprintf(stderr, "pqbusio: %s (no server offers its tones there)\n", error.c_str());
        return 1;
    }
    HandleStopSignals();
    // The stream opens with the server's greeting: from then on no tone is missed.
    std::string pending;
    // The first complete line is the greeting. It is not copied but replaced by our "watching"
    // line, which Speaker::ReadServerLines() takes as the sign that tones are now followed.
    bool greeted = false;
    char chunk[4096];
    while (!g_stopWatching) {
        pollfd input{fd, POLLIN, 0};
        pollfd output{STDOUT_FILENO, 0, 0};
        if (poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0) {
            break; // whoever read our lines has gone
        }
        // A stop signal makes poll() return -1, which lands here too, and the loop condition then
        // sees the flag.
        if (poll(&input, 1, 200) <= 0) {
            continue;
        }
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            std::printf("pqbusio: the server stopped\n");
            break;
        }
        // A read may end in the middle of a line: "tone 1 sta" stays in `pending` until the rest
        // and its newline arrive.
        pending.append(chunk, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!greeted) {
                greeted = true;
                std::printf("pqbusio: watching %s\n", path.c_str());
            } else {
                std::printf("%s\n", line.c_str());
            }
        }
        // Output to a pipe is buffered in blocks; without the flush the simulator would get the
        // tone lines too late for its timed expectations.
        std::fflush(stdout);
    }
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (options.watch) {
        return Watch(options);
    }
    for (const std::string* file : {&options.wavFile, &options.timelineFile}) {
        std::string reason;
        if (!file->empty() && !CanWrite(*file, reason)) {
            std::fprintf(stderr, "pqbusio: cannot write %s: %s\n", file->c_str(), reason.c_str());
            return 1;
        }
    }

    // Stays null for emulate, port and reject, which make no sound through this path. Declared
    // before the model, it outlives the listener that uses it.
    std::unique_ptr<pqbusio::ToneOutput> output;
    if (options.backend == "evdev" || options.backend == "audio") {
        std::string error;
        output = options.backend == "evdev" ? pqbusio::OpenEvdevSpeaker(options.evdevDevice, error)
                                            : pqbusio::OpenAudioSpeaker(options.audioDevice, error);
        if (!output) {
            std::fprintf(stderr, "pqbusio: %s\n", error.c_str());
            return 1;
        }
    }

    // Must come from the same clock as the tones' startMs, since ToneLine() subtracts one from the
    // other.
    double origin = pqbusio::SteadyClockMs();
    pqbusio::SpeakerModel speaker;
    pqbusio::ToneStream toneStream;
    unsigned toneNumber = 0;
    // Runs for each tone event. The sound output comes first, so that a slow reader of our lines
    // does not delay what is heard.
    speaker.SetToneListener([&](pqbusio::ToneEvent event, const pqbusio::RecordedTone& tone) {
        bool started = event == pqbusio::ToneEvent::Started;
        if (output) {
            pqbusio::FollowTone(*output, event, tone);
        }
        // Only a start advances the number, so an end carries that of the latest start: 1 starts,
        // 1 ends, 2 starts. Speaker::Hear() pairs the lines by it.
        toneNumber += started ? 1 : 0;
        std::string line = ToneLine(event, toneNumber, tone, origin);
        if (!options.quiet) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        toneStream.Publish(line);
    });

    std::unique_ptr<pqbusio::PortBackend> backend;
    if (options.backend == "port") {
        std::string error;
        auto ports = pqbusio::OpenHardwarePorts(error);
        if (!ports) {
            std::fprintf(stderr, "pqbusio: %s\n", error.c_str());
            return 1;
        }
        backend = std::make_unique<pqbusio::ObservedBackend>(std::move(ports), speaker);
    } else if (options.backend == "reject") {
        backend = std::make_unique<pqbusio::RejectBackend>(options.rejectError);
    }
    // Without a separate backend (emulate, evdev, audio) the model answers the requests itself.
    // With reject the model sees none, so no tones are recorded.
    pqbusio::PortBackend& served = backend ? *backend : speaker;

    // Sockets of a service manager stand in for the ones we would create at the same paths.
    std::map<std::string, int> activated = pqbusio::TakeActivatedSockets();
    std::string devicePath = (std::filesystem::path(options.deviceDir) / options.name).string();
    std::string streamPath =
        (std::filesystem::path(options.deviceDir) / pqbusio::ToneStreamName(options.name)).string();
    // Gives -1 for a path that was not handed over. Paths are compared as text, so another
    // spelling of the same folder does not match.
    auto handedOver = [&](const std::string& path) {
        auto found = activated.find(path);
        return found == activated.end() ? -1 : found->second;
    };
    // Once any socket is handed over, the device's must be among them. The tone stream's may be
    // absent; Open() then gets -1 for it.
    if (!activated.empty() && handedOver(devicePath) < 0) {
        std::string paths;
        for (const auto& [path, fd] : activated) {
            paths += " " + path;
        }
        std::fprintf(stderr, "pqbusio: the service manager handed over%s, not %s\n", paths.c_str(),
                     devicePath.c_str());
        return 1;
    }

    pqbusio::ServerOptions serverOptions{options.deviceDir, options.name};
    serverOptions.listeningFd = handedOver(devicePath);
    pqbusio::Server server(serverOptions, served);
    std::string error;
    if (!server.Open(error)) {
        std::fprintf(stderr, "pqbusio: %s\n", error.c_str());
        return 1;
    }
    if (!toneStream.Open(streamPath, error, handedOver(streamPath))) {
        std::fprintf(stderr, "pqbusio: %s\n", error.c_str());
        return 1;
    }
    // Set before the handlers are installed, so that the first signal they catch already finds the
    // server.
    g_server = &server;
    HandleStopSignals();

    // The simulator waits up to five seconds for a line with this beginning, so it is printed only
    // when both sockets are open, and flushed at once.
    std::printf("pqbusio: serving %s with the %s backend\n", server.SocketPath().c_str(),
                options.backend.c_str());
    std::fflush(stdout);
    std::atomic<bool> stopped{false};
    std::thread readerWatch(StopWhenOutputReaderLeaves, std::ref(server), std::cref(stopped));
    server.Run();
    // Has to precede the join: the watching thread otherwise ends only when the output's reader
    // leaves.
    stopped = true;
    readerWatch.join();
    // The handlers stay installed, so a further SIGINT or SIGTERM now only sets the flag and does
    // not cut off the writing of the files.
    g_server = nullptr;
    toneStream.Close();

    std::vector<pqbusio::RecordedTone> tones = speaker.Tones();
    std::printf("pqbusio: stopped after %zu tone%s\n", tones.size(), tones.size() == 1 ? "" : "s");
    bool written = true;
    if (!options.wavFile.empty()) {
        // &= does not short-circuit, so the timeline is still attempted after the WAV file has
        // failed.
        written &= WriteFile(options.wavFile, "WAV",
                             [&](std::ostream& out) { pqbusio::WriteWav(out, tones); });
    }
    if (!options.timelineFile.empty()) {
        written &= WriteFile(options.timelineFile, "timeline",
                             [&](std::ostream& out) { pqbusio::WriteTimelineSvg(out, tones); });
    }
    std::fflush(stdout);
    // Speaker::Stop() reads this status to learn whether the files were written.
    return written ? 0 : 1;
}
