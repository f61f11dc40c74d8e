// Scenarios: short scripts of host actions that the simulator plays against the module.
//
// One command a line; '#' starts a comment. The language is described in the README
// ("Scenarios") and by `help` at the interactive prompt (CommandHelp()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

/// One tone of a sequence the host pushes: frequency, duration and the pause after it.
struct Tone {
    uint32_t frequencyHz = 0;
    uint32_t durationMs = 0;
    std::optional<uint32_t> pauseMs; ///< the last tone of a sequence may go without one
};

enum class CommandKind {
    Cabinet,     ///< number: the server cabinet number
    Beep,        ///< on: the host's beep switch (answered at start, pushed when running)
    Mail,        ///< on: the mail alert switch, pushed
    Admin,       ///< on: the admin alert switch, pushed
    Sequence,    ///< errorSequence, tones: a tone sequence pushed to the module
    Status,      ///< number: the system status byte the host reports (1 ok, 2 warning, 3 error)
    Alert,       ///< number: the alert's data byte, or the current status when absent
    Pending,     ///< asks whether alerts are pending
    Acknowledge, ///< acknowledges all pending alerts
    Request,     ///< number: opcode; cabinet: optional cabinet of the request
    Wait,        ///< number: milliseconds
    Start,
    Stop,
    Say,    ///< text: a note printed as it stands
    Expect, ///< expectation
};

/// What an `expect` line checks; the run fails when it does not hold.
struct Expectation {
    enum class Kind {
        Pending,      ///< yes: alerts are (or are not) pending, asked of the module
        Notification, ///< opcode, count: notifications seen
        Tone,         ///< a tone (of frequency, when not 0) sounds or starts soon
        Silence,      ///< no tone starts for 600 ms nor sounds after them
    };
    Kind kind = Kind::Pending;
    bool yes = true;
    uint32_t opcode = 0;
    uint32_t frequencyHz = 0;
    /// Notifications: the total seen so far must equal it; without, at least one more must
    /// have arrived since the previous check of that opcode.
    std::optional<uint32_t> count;
};

struct Command {
    CommandKind kind = CommandKind::Say;
    int line = 0;       ///< line number in its source, from 1
    std::string source; ///< the line as written, without its comment
    int64_t number = 0;
    std::optional<int64_t> cabinet;
    bool on = false;
    bool hasNumber = false;
    bool errorSequence = false;
    std::vector<Tone> tones;
    std::string text;
    Expectation expectation;
};

/// A malformed line: where it is and what was expected.
struct ScenarioError {
    std::string file;
    int line = 0;
    std::string message;

    /// "file:line: message"
    std::string ToString() const;
};

/// Removes a UTF-8 byte-order mark from the start of `text` (editors such as Notepad write one).
void SkipByteOrderMark(std::string& text);

/// Parses one line (without its line break). Returns nothing for blank and comment lines.
/// Throws nothing: a malformed line sets `error` and returns nothing.
std::optional<Command> ParseLine(std::string_view line, int lineNumber, std::string& error);

/// Parses a whole script (a byte-order mark at its start is skipped); stops at the first
/// malformed line and reports it in `error`.
bool ParseScenario(std::string_view text, const std::string& file, std::vector<Command>& commands,
                   ScenarioError& error);

/// The commands, one per line with a short explanation, for `help` at the prompt.
const char* CommandHelp();

} // namespace host
