// The scenario language: what each command parses into, and the errors of malformed lines.
#include "scenario.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// A row's fragment is looked for anywhere in the error, so a row fixes the words that matter and
// leaves the rest of the wording free.
struct ErrorRow {
    const char* name;
    const char* line;
    const char* error;
};

TEST(ScenarioTest, MalformedLinesSayWhatWasExpected) {
    // The duration rows sit at the edges of the rule. A day is 24 * 3600 = 86400 seconds, so
    // 86401s is one second too long. The twenty-digit value is the largest signed 64-bit number
    // with a 1 appended, so it has to be refused before a conversion could wrap it into the
    // accepted range. The words inf and nans are there because common number parsers take inf and
    // nan as numbers, the latter followed here by the unit s.
    const ErrorRow rows[] = {
        {"unknown command", "beeep on", "unknown command \"beeep\""},
        {"switch without value", "beep", "expected on or off at the end of the line"},
        {"switch with other word", "mail maybe", "expected on or off, found \"maybe\""},
        {"cabinet not a number", "cabinet one", "expected a cabinet number, found \"one\""},
        {"status out of range", "status 300", "status byte 0 to 255, found \"300\""},
        {"bad duration", "wait soon", "(e.g. 500ms or 2s), found \"soon\""},
        {"duration longer than a day", "wait 86401s", "expected a duration of at most a day"},
        {"duration beyond the clock", "wait 92233720368547758071s", "at most a day"},
        {"infinite duration", "wait inf", "found \"inf\""},
        {"duration not a number", "wait nans", "found \"nans\""},
        {"sequence kind", "sequence loud 1000/10", "expected warning or error, found \"loud\""},
        {"sequence without tones", "sequence warning", "expected tones"},
        {"tone with four parts", "sequence error 1/2/3/4", "found \"1/2/3/4\""},
        {"tone with one part", "sequence error 1000", "found \"1000\""},
        {"trailing word", "start now", "unexpected \"now\" at the end of the line"},
        {"expect what", "expect rain", "expected pending, notification, tone or silence"},
        {"notification name", "expect notification lunch", "found \"lunch\""},
        {"count keyword", "expect notification 0x2240 total 3", "expected \"count\""},
        {"request without opcode", "request", "expected an opcode"},
        {"pending answer", "expect pending maybe", "expected yes or no, found \"maybe\""},
        // A control character is shown, not sent to the terminal.
        {"carriage return in a word", "beep on\roff", "found \"on\\x0Doff\""},
        {"escape in a command", "\x1b[2Jstart", "unknown command \"\\x1B[2Jstart\""},
    };
    for (const ErrorRow& row : rows) {
        std::string error;
        EXPECT_FALSE(ParseLine(row.line, 7, error).has_value()) << row.name;
        // The whole error is printed on a mismatch, since the fragment alone would not show what
        // the parser said instead.
        EXPECT_NE(error.find(row.error), std::string::npos) << row.name << ": " << error;
    }
}

TEST(ScenarioTest, AnUnknownCommandDoesNotPointAtThePromptsHelp) {
    std::string error;
    // The result is dropped because the wording is what counts here. An empty error would pass
    // too, but the table above already fixes the text for this same line.
    ParseLine("beeep on", 1, error);
    EXPECT_EQ(error.find("help"), std::string::npos) << error;
}

TEST(ScenarioTest, AByteOrderMarkAtTheStartIsSkipped) {
    std::vector<Command> commands;
    ScenarioError error;
    // EF BB BF is the byte order mark in UTF-8. If it were kept, it would become part of the first
    // word and start would be an unknown command. The line ends are CR LF, so the CR must not
    // stick to a word either.
    ASSERT_TRUE(ParseScenario("\xEF\xBB\xBFstart\r\nstop\r\n", "notepad.scenario", commands, error))
        << error.ToString();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, CommandKind::Start);

    // The literal is split because a hex escape takes in all hex digits that follow it: written as
    // one, \xBF would run on into the a and c of ack.
    std::string line = "\xEF\xBB\xBF"
                       "ack";
    SkipByteOrderMark(line);
    EXPECT_EQ(line, "ack");
}

TEST(ScenarioTest, CommandsCarryTheirArguments) {
    std::string error;
    auto cabinet = ParseLine("cabinet -1  # any cabinet", 1, error);
    ASSERT_TRUE(cabinet) << error;
    EXPECT_EQ(cabinet->kind, CommandKind::Cabinet);
    EXPECT_EQ(cabinet->number, -1);
    // The source keeps the command without the comment and without the blanks before it.
    EXPECT_EQ(cabinet->source, "cabinet -1");

    auto sequence = ParseLine("sequence error 2300/150/100 2400/400", 2, error);
    ASSERT_TRUE(sequence) << error;
    EXPECT_TRUE(sequence->errorSequence);
    ASSERT_EQ(sequence->tones.size(), 2u);
    // The slashes separate pitch, length and pause: 2300/150/100 has a pause of 100 ms. The second
    // tone has two parts, so its pause stays unset, which differs from a pause of 0.
    EXPECT_EQ(sequence->tones[0].pauseMs, 100u);
    EXPECT_EQ(sequence->tones[1].durationMs, 400u);
    EXPECT_FALSE(sequence->tones[1].pauseMs.has_value());

    auto wait = ParseLine("wait 1.5s", 3, error);
    ASSERT_TRUE(wait) << error;
    // Durations are held in milliseconds, so a fraction of a second survives: 1.5 * 1000 = 1500.
    EXPECT_EQ(wait->number, 1500);

    auto status = ParseLine("status warning", 4, error);
    ASSERT_TRUE(status) << error;
    // A status may be given as a word, which is stored as its number in the same field as a
    // numeric one.
    EXPECT_EQ(status->number, 2);

    auto alert = ParseLine("alert", 5, error);
    ASSERT_TRUE(alert) << error;
    // The flag tells an alert without a number from one whose number is 0.
    EXPECT_FALSE(alert->hasNumber);

    auto request = ParseLine("request 0x2240 cabinet 7", 6, error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->number, 0x2240);
    EXPECT_EQ(request->cabinet, 7);

    auto expect = ParseLine("expect notification acknowledged count 2", 7, error);
    ASSERT_TRUE(expect) << error;
    EXPECT_EQ(expect->expectation.kind, Expectation::Kind::Notification);
    // The name of a notification is turned into its opcode while parsing, so a name and a hex
    // opcode end up in the same field.
    EXPECT_EQ(expect->expectation.opcode, 0x2241u);
    EXPECT_EQ(expect->expectation.count, 2u);

    auto pending = ParseLine("expect pending no", 8, error);
    ASSERT_TRUE(pending) << error;
    EXPECT_FALSE(pending->expectation.yes);
}

TEST(ScenarioTest, AScriptStopsAtItsFirstMalformedLine) {
    std::vector<Command> commands;
    ScenarioError error;
    EXPECT_FALSE(ParseScenario("# demo\nstart\n\nalert\nwait 10 minutes\nstop\n", "x.scenario",
                               commands, error));
    EXPECT_EQ(error.ToString(), "x.scenario:5: unexpected \"minutes\" at the end of the line");
    // The commands parsed before the error, start and alert, stay in the vector, so a caller has
    // to look at the result before using them.
    EXPECT_EQ(commands.size(), 2u);
}

TEST(ScenarioTest, CommentsAndBlankLinesAreSkipped) {
    std::vector<Command> commands;
    ScenarioError error;
    ASSERT_TRUE(
        ParseScenario("  # only a comment\n\n\t\nsay hello # world\r\n", "s", commands, error));
    ASSERT_EQ(commands.size(), 1u);
    // The text ends before the blank in front of the #, and the CR after the comment does not
    // reach it.
    EXPECT_EQ(commands[0].text, "hello");
    EXPECT_EQ(commands[0].line, 4);
}

} // namespace
} // namespace host
