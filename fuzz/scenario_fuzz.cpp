// Fuzz target: any text as a scenario file of the host simulator, and each of its lines as typed
// at the prompt. A scenario is either accepted, or refused with its file, the number of a line
// it has and a message of one printable line that says what was expected there. An accepted
// command holds values in the ranges its command allows, and its source (the line as written,
// without its comment) reads as the same command again.
#include "scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string kFile = "fuzz.scenario";

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "scenario_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

bool SameTones(const std::vector<host::Tone>& a, const std::vector<host::Tone>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].frequencyHz != b[i].frequencyHz || a[i].durationMs != b[i].durationMs ||
            a[i].pauseMs != b[i].pauseMs)
            return false;
    }
    return true;
}

bool SameCommand(const host::Command& a, const host::Command& b) {
    const host::Expectation& x = a.expectation;
    const host::Expectation& y = b.expectation;
    return a.kind == b.kind && a.number == b.number && a.cabinet == b.cabinet && a.on == b.on &&
           a.hasNumber == b.hasNumber && a.errorSequence == b.errorSequence &&
           SameTones(a.tones, b.tones) && a.text == b.text && x.kind == y.kind && x.yes == y.yes &&
           x.opcode == y.opcode && x.frequencyHz == y.frequencyHz && x.count == y.count;
}

/// The values an accepted command may hold.
void CheckRanges(const host::Command& command) {
    using Kind = host::CommandKind;
    auto within = [&](int64_t low, int64_t high) {
        if (command.hasNumber && (command.number < low || command.number > high))
            Fail("a value out of its range was accepted", command.source);
    };
    switch (command.kind) {
    case Kind::Status:
    case Kind::Alert:
        within(0, 255);
        break;
    case Kind::Request:
        within(0, 0xFFFF);
        break;
    case Kind::Wait:
        within(0, INT64_MAX);
        break;
    case Kind::Sequence:
        if (command.tones.empty())
            Fail("a sequence without tones was accepted", command.source);
        break;
    default:
        break;
    }
}

/// A message a person reads on one line of a terminal.
void CheckMessage(const std::string& message, const std::string& line) {
    if (message.empty())
        Fail("a refusal without a message", line);
    if (message.find("expected") == std::string::npos && !message.starts_with("unknown command"))
        Fail("a refusal that does not say what was expected", message);
    for (unsigned char c : message) {
        if (c < 0x20 || c == 0x7F)
            Fail("a refusal with a control character in its message", message);
    }
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::Command> commands;
    host::ScenarioError error;
    const bool accepted = host::ParseScenario(text, kFile, commands, error);

    std::string unmarked = text;
    host::SkipByteOrderMark(unmarked);
    const std::vector<std::string_view> lines = Lines(unmarked);
    // Each line as typed at the prompt: commands and refusals as in the file, up to the refusal.
    size_t next = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        std::string message;
        std::optional<host::Command> command = host::ParseLine(lines[i], number, message);
        if (!message.empty()) {
            if (command)
                Fail("a refused line gives a command", std::string(lines[i]));
            CheckMessage(message, std::string(lines[i]));
            if (accepted || error.line != number || error.message != message)
                Fail("the file and the prompt disagree about a line", std::string(lines[i]));
            if (error.file != kFile ||
                error.ToString() != kFile + ":" + std::to_string(number) + ": " + message)
                Fail("a refusal does not name its file and line", error.ToString());
            return 0;
        }
        if (!command)
            continue;
        if (command->line != number || command->source.empty())
            Fail("a command does not know its line", std::string(lines[i]));
        CheckRanges(*command);
        if (next >= commands.size() || !SameCommand(commands[next], *command))
            Fail("the file and the prompt disagree about a line", std::string(lines[i]));
        ++next;
        std::string again;
        std::optional<host::Command> reread = host::ParseLine(command->source, number, again);
        if (!again.empty() || !reread || !SameCommand(*reread, *command))
            Fail("a command's source does not read as the same command", command->source);
    }
    if (!accepted)
        Fail("a refused scenario has no refused line", error.ToString());
    if (next != commands.size())
        Fail("the file has more commands than its lines", text);
    return 0;
}
