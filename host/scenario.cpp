// The scenario language: lines of words parsed into commands, with errors that say what was
// expected where.
#include "scenario.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace host {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

/// The system status bytes the host reports, by name.
const std::map<std::string_view, int64_t> kStatusNames = {{"ok", 1}, {"warning", 2}, {"error", 3}};

/// Notification opcodes by name, for `expect notification`.
const std::map<std::string_view, uint32_t> kNotificationNames = {{"alert-added", 0x2240},
                                                                 {"acknowledged", 0x2241}};

/// A word of the line in double quotes, for a message; control characters (a carriage return,
/// an escape sequence) are shown as \xNN, so the message stays one line that prints as it reads.
std::string Quoted(std::string_view word) {
    std::string quoted = "\"";
    for (char c : word) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Splits at runs of spaces and tabs, so no empty word comes out: "  a  b " gives "a" and "b". The
// words are views into the line and are valid only as long as its text is.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > pos)
            words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

/// Decimal or 0x-prefixed hexadecimal, with an optional minus sign.
std::optional<int64_t> ParseNumber(std::string_view word) {
    bool negative = !word.empty() && word.front() == '-';
    if (negative)
        word.remove_prefix(1);
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is removed here. The size test leaves a bare
    // "0x" to base 10, where the x stops the parse and the word is refused.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    int64_t value = 0;
    auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word must be used up: "12ab" stops at the a and is refused, as is a value that
    // does not fit in 64 bits.
    if (word.empty() || failure != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return negative ? -value : value;
}

/// The longest wait: a day. Longer ones are surely mistakes, and far longer ones would overflow
/// the clock's arithmetic.
constexpr double kLongestWaitMs = 24 * 3600 * 1000.0;

/// "250", "250ms", "2s", "1.5s": milliseconds, at most kLongestWaitMs.
std::optional<int64_t> ParseDuration(std::string_view word) {
    double scale = 1;
    if (word.ends_with("ms")) {
        word.remove_suffix(2);
    } else if (word.ends_with("s")) {
        word.remove_suffix(1);
        scale = 1000;
    }
    double value = 0;
    auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || failure != std::errc() || end != word.data() + word.size() ||
        !(value >= 0 && value * scale <= kLongestWaitMs))
        return std::nullopt;
    return static_cast<int64_t>(std::llround(value * scale));
}

/// "FREQUENCY/DURATION" or "FREQUENCY/DURATION/PAUSE", all decimal.
std::optional<Tone> ParseTone(std::string_view word) {
    Tone tone;
    uint32_t* fields[] = {&tone.frequencyHz, &tone.durationMs, nullptr};
    uint32_t pause = 0;
    fields[2] = &pause;
    size_t count = 0;
    while (count < 3) {
        size_t slash = word.find('/');
        std::string_view part = word.substr(0, slash);
        auto [end, failure] =
            std::from_chars(part.data(), part.data() + part.size(), *fields[count]);
        if (part.empty() || failure != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        ++count;
        if (slash == std::string_view::npos)
            break;
        word.remove_prefix(slash + 1);
        if (count == 3)
            return std::nullopt;
    }
    if (count < 2)
        return std::nullopt;
    if (count == 3)
        tone.pauseMs = pause;
    return tone;
}

/// Reads the words of one line, collecting the first error.
class LineParser {
public:
    // Keeps a reference to the caller's string, which has to be empty at the start: once it holds
    // text, Fail records nothing and Failed returns true.
    LineParser(std::vector<std::string_view> words, std::string& error)
        : m_words(std::move(words)), m_error(error) {}

    bool AtEnd() const { return m_next >= m_words.size(); }
    std::string_view Peek() const { return AtEnd() ? std::string_view() : m_words[m_next]; }

    // Hands out the next word and steps past it; at the end of the line it records what was
    // expected instead. Callers that have just tested AtEnd may dereference the result directly.
    std::optional<std::string_view> Word(const char* expected) {
        if (AtEnd())
            return Fail(std::string("expected ") + expected + " at the end of the line");
        return m_words[m_next++];
    }

    /// A switch: on or off, yes or no; `expected` names the pair the command documents.
    std::optional<bool> OnOff(const char* expected = "on or off") {
        auto word = Word(expected);
        if (!word)
            return std::nullopt;
        if (*word == "on" || *word == "yes")
            return true;
        if (*word == "off" || *word == "no")
            return false;
        return Fail(std::string("expected ") + expected + ", found " + Quoted(*word));
    }

    std::optional<int64_t> Number(const char* expected, int64_t low, int64_t high) {
        auto word = Word(expected);
        if (!word)
            return std::nullopt;
        auto value = ParseNumber(*word);
        if (!value || *value < low || *value > high)
            return Fail(std::string("expected ") + expected + ", found " + Quoted(*word));
        return value;
    }

    /// ok, warning, error or a raw status byte.
    std::optional<int64_t> StatusByte() {
        auto word = Word("ok, warning, error or a status byte");
        if (!word)
            return std::nullopt;
        if (auto named = kStatusNames.find(*word); named != kStatusNames.end())
            return named->second;
        auto value = ParseNumber(*word);
        if (!value || *value < 0 || *value > 255)
            return Fail("expected ok, warning, error or a status byte 0 to 255, found " +
                        Quoted(*word));
        return value;
    }

    bool End() {
        if (AtEnd())
            return true;
        Fail("unexpected " + Quoted(Peek()) + " at the end of the line");
        return false;
    }

    // The first message stays and later ones are dropped. The returned nullopt_t converts to any
    // std::optional, so readers with different value types can all return Fail(...) directly.
    std::nullopt_t Fail(std::string message) {
        if (m_error.empty())
            m_error = std::move(message);
        return std::nullopt;
    }

    bool Failed() const { return !m_error.empty(); }

private:
    std::vector<std::string_view> m_words;
    size_t m_next = 0;
    std::string& m_error;
};

bool ParseSwitch(LineParser& words, Command& command) {
    auto on = words.OnOff();
    // The false stored on failure has no effect, because ParseLine drops the command when this
    // function returns false.
    command.on = on.value_or(false);
    return on.has_value();
}

bool ParseSequence(LineParser& words, Command& command) {
    auto which = words.Word("warning or error");
    if (!which)
        return false;
    if (*which != "warning" && *which != "error") {
        words.Fail("expected warning or error, found " + Quoted(*which));
        return false;
    }
    command.errorSequence = *which == "error";
    if (words.AtEnd()) {
        words.Fail("expected tones as FREQUENCY/DURATION/PAUSE");
        return false;
    }
    while (!words.AtEnd()) {
        std::string_view word = *words.Word("a tone");
        auto tone = ParseTone(word);
        if (!tone) {
            words.Fail("expected a tone as FREQUENCY/DURATION/PAUSE (Hz/ms/ms), found " +
                       Quoted(word));
            return false;
        }
        command.tones.push_back(*tone);
    }
    return true;
}

bool ParseRequest(LineParser& words, Command& command) {
    auto opcode = words.Number("an opcode (e.g. 0x2240)", 0, 0xFFFF);
    if (!opcode)
        return false;
    command.number = *opcode;
    command.hasNumber = true;
    if (words.AtEnd())
        return true;
    auto keyword = words.Word("cabinet");
    if (*keyword != "cabinet") {
        words.Fail("expected \"cabinet\", found " + Quoted(*keyword));
        return false;
    }
    command.cabinet = words.Number("a cabinet number", INT32_MIN, UINT32_MAX);
    return command.cabinet.has_value();
}

bool ParseExpectation(LineParser& words, Command& command) {
    Expectation& expectation = command.expectation;
    auto what = words.Word("pending, notification, tone or silence");
    if (!what)
        return false;
    if (*what == "pending") {
        expectation.kind = Expectation::Kind::Pending;
        if (words.AtEnd())
            return true;
        auto yes = words.OnOff("yes or no");
        expectation.yes = yes.value_or(false);
        return yes.has_value();
    }
    if (*what == "silence") {
        expectation.kind = Expectation::Kind::Silence;
        return true;
    }
    if (*what == "tone") {
        expectation.kind = Expectation::Kind::Tone;
        if (words.AtEnd())
            return true;
        auto frequency = words.Number("a frequency in Hz", 1, UINT32_MAX);
        expectation.frequencyHz = static_cast<uint32_t>(frequency.value_or(0));
        return frequency.has_value();
    }
    if (*what != "notification") {
        words.Fail("expected pending, notification, tone or silence, found " + Quoted(*what));
        return false;
    }
    expectation.kind = Expectation::Kind::Notification;
    auto opcode = words.Word("alert-added, acknowledged or an opcode");
    if (!opcode)
        return false;
    if (auto named = kNotificationNames.find(*opcode); named != kNotificationNames.end()) {
        expectation.opcode = named->second;
    } else if (auto value = ParseNumber(*opcode); value && *value >= 0 && *value <= 0xFFFF) {
        expectation.opcode = static_cast<uint32_t>(*value);
    } else {
        words.Fail("expected alert-added, acknowledged or an opcode, found " + Quoted(*opcode));
        return false;
    }
    if (words.AtEnd())
        return true;
    auto keyword = words.Word("count");
    if (*keyword != "count") {
        words.Fail("expected \"count\", found " + Quoted(*keyword));
        return false;
    }
    auto count = words.Number("a count", 0, UINT32_MAX);
    if (count)
        expectation.count = static_cast<uint32_t>(*count);
    return count.has_value();
}

bool ParseArguments(LineParser& words, std::string_view verb, Command& command) {
    auto number = [&](const char* expected, int64_t low, int64_t high) {
        auto value = words.Number(expected, low, high);
        command.number = value.value_or(0);
        command.hasNumber = value.has_value();
        return value.has_value();
    };
    if (verb == "cabinet") {
        command.kind = CommandKind::Cabinet;
        return number("a cabinet number", INT32_MIN, UINT32_MAX);
    }
    if (verb == "beep" || verb == "mail" || verb == "admin") {
        command.kind = verb == "beep"   ? CommandKind::Beep
                       : verb == "mail" ? CommandKind::Mail
                                        : CommandKind::Admin;
        return ParseSwitch(words, command);
    }
    if (verb == "sequence") {
        command.kind = CommandKind::Sequence;
        return ParseSequence(words, command);
    }
    if (verb == "status" || verb == "alert") {
        command.kind = verb == "status" ? CommandKind::Status : CommandKind::Alert;
        if (verb == "alert" && words.AtEnd())
            return true;
        auto value = words.StatusByte();
        command.number = value.value_or(0);
        command.hasNumber = value.has_value();
        return value.has_value();
    }
    if (verb == "wait") {
        command.kind = CommandKind::Wait;
        auto word = words.Word("a duration (e.g. 500ms or 2s)");
        if (!word)
            return false;
        auto duration = ParseDuration(*word);
        if (!duration) {
            words.Fail("expected a duration of at most a day (e.g. 500ms or 2s), found " +
                       Quoted(*word));
            return false;
        }
        command.number = *duration;
        command.hasNumber = true;
        return true;
    }
    if (verb == "request") {
        command.kind = CommandKind::Request;
        return ParseRequest(words, command);
    }
    if (verb == "expect") {
        command.kind = CommandKind::Expect;
        return ParseExpectation(words, command);
    }
    static const std::map<std::string_view, CommandKind> kBareCommands = {
        {"pending", CommandKind::Pending},
        {"ack", CommandKind::Acknowledge},
        {"start", CommandKind::Start},
        {"stop", CommandKind::Stop}};
    if (auto bare = kBareCommands.find(verb); bare != kBareCommands.end()) {
        command.kind = bare->second;
        return true;
    }
    words.Fail("unknown command " + Quoted(verb));
    return false;
}

// A carriage return is stripped only at the end, where a line with a CRLF break still has one
// after ParseScenario has split at the line feed.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string ScenarioError::ToString() const {
    return file + ":" + std::to_string(line) + ": " + message;
}

// Returns nothing in two cases that only error tells apart: it is empty after a blank or comment
// line and holds a message after a bad one. It is cleared first because LineParser needs it empty.
std::optional<Command> ParseLine(std::string_view line, int lineNumber, std::string& error) {
    error.clear();
    // The comment is cut off before anything else, so a # ends the text of say too. Without a #,
    // find gives npos and substr keeps the whole line.
    std::string_view source = Trim(line.substr(0, line.find('#')));
    if (source.empty())
        return std::nullopt;
    Command command;
    command.line = lineNumber;
    command.source = std::string(source);
    // Handled before the split into words, so the text keeps its inner spacing and End() does not
    // reject it. "say" alone gives an empty text.
    if (source.starts_with("say ") || source == "say") {
        command.kind = CommandKind::Say;
        command.text = std::string(Trim(source.substr(3)));
        return command;
    }
    LineParser words(SplitWords(source), error);
    // The source is not empty and, being trimmed, starts with neither a space nor a tab, so there
    // is at least one word to dereference.
    std::string_view verb = *words.Word("a command");
    if (!ParseArguments(words, verb, command) || !words.End())
        return std::nullopt;
    return command;
}

void SkipByteOrderMark(std::string& text) {
    if (text.starts_with(kUtf8ByteOrderMark))
        text.erase(0, kUtf8ByteOrderMark.size());
}

bool ParseScenario(std::string_view text, const std::string& file, std::vector<Command>& commands,
                   ScenarioError& error) {
    if (text.starts_with(kUtf8ByteOrderMark))
        text.remove_prefix(kUtf8ByteOrderMark.size());
    int lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        std::string message;
        std::optional<Command> command = ParseLine(line, lineNumber, message);
        if (!message.empty()) {
            error = {file, lineNumber, message};
            return false;
        }
        if (command)
            commands.push_back(std::move(*command));
    }
    return true;
}

const char* CommandHelp() {
    return R"(Commands (one a line; # starts a comment):
  cabinet N                     set the server cabinet number (SetCabinetNumber)
  start | stop                  start the module (it asks for its configuration) | stop it
  beep on|off                   the host's beep switch; pushed to a started module
  mail on|off, admin on|off     the mail and admin alert switches, pushed to the module
  sequence warning|error F/D/P ...
                                push a tone sequence: frequency Hz / duration ms / pause ms
                                (the last pause may be left out)
  status ok|warning|error|N     the system status the host reports (N: a raw status byte)
  alert [ok|warning|error|N]    report an alert (data byte: the given one, else the status)
  pending                       ask whether alerts are pending
  ack                           acknowledge all pending alerts
  request OPCODE [cabinet N]    send any request (e.g. another cabinet, an unknown opcode)
  wait DURATION                 e.g. wait 500ms, wait 2s
  say TEXT                      print a note
  expect pending [yes|no]       alerts are (not) pending
  expect notification alert-added|acknowledged|OPCODE [count N]
                                a new notification arrived since the last such check
                                (with count: N of them in all)
  expect tone [FREQUENCY]       a tone (of about that frequency) sounds, started since the
                                last check, or starts within 1.5 s
  expect silence                no tone starts within 600 ms nor sounds after them
At the prompt only:
  help                          this text
  quit                          end the run (so does the end of the input)
)";
}

} // namespace host
