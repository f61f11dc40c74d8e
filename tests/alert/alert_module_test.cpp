// The alert module as the host sees it: start with the beep configuration, alerts weighed
// against the system status, the pending list, configuration changes, requests, the module
// record and stop. Every message is compared whole, every trace line of the module in order.
#include "alert_driver.h"

#include "pqbusio/device_harness.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using namespace alert_test;
using Lines = std::vector<std::string>;

// The rule that frames the module's start and stop traces; the tests compare it at its full length
// of 90.
const std::string kDashes(90, '-');

/// A fixture with no device server behind the speaker, so tones are skipped at once.
class AlertModule : public ::testing::Test {
protected:
    /// The module's own trace lines ("VANTRELL ...") of a capture.
    static Lines ModuleLines(const TraceCapture& capture) {
        // Keeps lines that begin with the module's name, which leaves out the "###" banners, the
        // rules and whatever other code traces.
        return TaggedLines(capture.Utf8(), "VANTRELL");
    }

    // Declared before the driver, so it is set up first and destroyed last, and covers the
    // module's whole life.
    PrivateDeviceFolder devices;
    AlertDriver driver;
};

// ---------------------------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------------------------

struct StartRow {
    const char* name;
    HostReply answer;
    bool beepBefore; ///< beeping was switched on by an earlier start
    // Checked through the trace of a following alert, not by asking the module for its switch.
    bool beepAfter;
    const char* beepLine; ///< the "Beep alert" line, or nullptr for none
};

// Statuses 0, 12, 21 and 255 let the data byte decide, and then 1 alone means on. With status 1,
// no data or no answer, the earlier switch stays; the rows with beeping on before tell "kept"
// apart from "reset to off".
const StartRow kStartRows[] = {
    {"status 0, byte 1", HostReply::Text(Answer(0xE001, 0, 1)), false, true, "enabled"},
    {"status 12, byte 1", HostReply::Text(Answer(0xE001, 12, 1)), false, true, "enabled"},
    {"status 21, byte 1", HostReply::Text(Answer(0xE001, 21, 1)), false, true, "enabled"},
    {"status 255, byte 1", HostReply::Text(Answer(0xE001, 255, 1)), false, true, "enabled"},
    {"status 12, byte 0", HostReply::Text(Answer(0xE001, 12, 0)), true, false, "disabled"},
    {"status 12, byte 2", HostReply::Text(Answer(0xE001, 12, 2)), true, false, "disabled"},
    {"status 1, byte 1", HostReply::Text(Answer(0xE001, 1, 1)), false, false, nullptr},
    {"status 1, byte 0, beep on before", HostReply::Text(Answer(0xE001, 1, 0)), true, true,
     nullptr},
    {"status 12, no data", HostReply::Text(Answer(0xE001, 12, -1)), false, false, nullptr},
    {"status 0, no data, beep on before", HostReply::Text(Answer(0xE001, 0, -1)), true, true,
     nullptr},
    {"no answer (status 19)", HostReply::Empty(), true, true, nullptr},
};

// Runs one start per row and checks the complete trace, the configuration query, the start report
// and finally the resulting beep switch.
TEST_F(AlertModule, StartAsksForTheBeepSwitchAndReportsTheStart) {
    for (const StartRow& row : kStartRows) {
        SCOPED_TRACE(row.name);
        // The module remembers its switch across starts, so a driver shared by the rows would
        // carry one result into the next.
        AlertDriver fresh;
        if (row.beepBefore) {
            fresh.StartWithBeep(true);
            // Stopping keeps the switch on, which makes this a genuine second start with beeping
            // already enabled.
            fresh.module.Stop();
        }
        TestHost::Call startedBefore{};
        // Begins after the earlier start and stop, so their lines are not part of the comparison.
        TraceCapture capture(2);
        fresh.Start(row.answer);

        std::string expected = "\n\n" + kDashes + "\n### Starting module VANTRELL ###\n";
        // This line is expected only if the answer was used; an ignored answer leaves no trace of
        // the switch.
        if (row.beepLine != nullptr)
            expected += std::string("\nVANTRELL            : Beep alert ") + row.beepLine;
        expected +=
            "\n\n### Start of module VANTRELL completed successfully ###\n" + kDashes + "\n";
        EXPECT_EQ(capture.Utf8(), expected);

        auto calls = fresh.host.Calls();
        ASSERT_GE(calls.size(), 2u);
        // The query is next to last because the start report follows it. Counting from the end
        // also works for rows where an earlier start added calls.
        const TestHost::Call& query = calls[calls.size() - 2];
        EXPECT_EQ(query.kind, TestHost::Call::Kind::Request);
        EXPECT_EQ(query.module, &fresh.module);
        EXPECT_EQ(query.timeoutMs, 5000u);
        // Cabinet 3 comes from the driver's SetCabinetNumber call, made before the start.
        EXPECT_EQ(query.text, u"<SIP Version=\"1\">\r\n<CMD OC=\"E001\" OE=\"400\" OI=\"00\" "
                              u"CA=\"03\"/>\r\n</SIP>\r\n");
        EXPECT_EQ(calls.back().kind, TestHost::Call::Kind::ModuleStarted);
        EXPECT_EQ(calls.back().module, &fresh.module);
        EXPECT_EQ(calls.back().started, 1);

        // The switch shows in the handling of the next warning alert.
        capture.Clear();
        // The host now reports state 2 with status 0, so an enabled switch must lead to a beep.
        fresh.ReportAlert(2);
        // This line appears whenever beeping is on, even for a state that plays nothing, so it
        // shows the switch and not the tone.
        bool beeped = capture.Utf8().find("Process beep alert") != std::string::npos;
        EXPECT_EQ(beeped, row.beepAfter);
    }
}

// A missing host does not make the start fail. The driver's own host is never handed over here, so
// it must have seen no call.
TEST_F(AlertModule, StartWithoutAHostLeavesBeepingOffAndReportsToNobody) {
    TraceCapture capture(2);
    EXPECT_EQ(driver.module.Start(nullptr, 0), 1);
    EXPECT_EQ(capture.Utf8().find("Beep alert"), std::string::npos);
    EXPECT_TRUE(driver.host.Calls().empty());
}

TEST_F(AlertModule, StopEndsTheToneAndKeepsAlertsAndConfiguration) {
    driver.StartWithBeep(true);
    // Leaves one alert pending and the warning sequence requested, so that Stop has both to deal
    // with.
    driver.ReportAlert(2);
    TraceCapture capture(5);
    EXPECT_EQ(driver.module.Stop(), 1);
    EXPECT_EQ(TaggedLines(capture.Utf8(), "###"),
              (Lines{"### Stopping module VANTRELL ###",
                     "### Stop of module VANTRELL completed successfully ###"}));
    // The tone thread may trace between the module's lines, so they are compared one by one.
    EXPECT_EQ(TaggedLines(capture.Utf8(), "---"), (Lines{kDashes, kDashes}));
    // Stopping ends the sound but is no acknowledgement.
    EXPECT_TRUE(driver.module.HasPendingAlerts());
    capture.Clear();
    // No new start comes between, so the error sequence shows that the beep switch survived the
    // stop.
    driver.ReportAlert(3);
    EXPECT_NE(capture.Utf8().find("Play beep tone error sequence"), std::string::npos);
}

// The module was never started. The second call shows that stopping may be repeated, and neither
// call contacts the host.
TEST_F(AlertModule, StopWithNothingPlayingReturns1) {
    EXPECT_EQ(driver.module.Stop(), 1);
    EXPECT_EQ(driver.module.Stop(), 1);
    EXPECT_TRUE(driver.host.Calls().empty());
}

// ---------------------------------------------------------------------------------------------
// Alerts
// ---------------------------------------------------------------------------------------------

struct AlertRow {
    const char* name;
    bool beep;
    int queryStatus; ///< status of the host's answer to the status query
    int queryState;  ///< its first data byte (negative: none)
    // Stays true for unused answers as well, because the test puts one alert on the list
    // beforehand.
    bool pendingAfter;
    bool notified;  ///< one 0x2240 notification
    Lines handling; ///< the lines after "Process alert"
};

// Expected trace lines, compared character by character, so their padding and spelling have to
// follow the module's output.
const char kAddWarning[] = "VANTRELL            : Add warning alert to be acknowledged";
const char kAddError[] = "VANTRELL            : Add error alert to be acknowledged";
// The count of 2 is the alert from the test's setup plus the new one; 0x0005 is the extension that
// AlertMessage sends.
const char kAdded2[] = "VANTRELL            : Alert 0x2322-0x0005 added to pending alerts (2)";
const char kClear[] = "VANTRELL            : System status OK - clear pending alerts";
const char kCleared1[] = "VANTRELL            : Clear all pending alerts (1)";
const char kStop[] = "VANTRELL            : Stop beep tone sequence";
const char kUnknown[] = "VANTRELL            : ERROR! Unknwon alert severity not handled!";

// Severity is numbered differently from the state in the host's answer: states 1, 2 and 3 become
// 0, 1 and 2, and an unusable answer becomes -1.
std::string BeepFor(int severity) {
    return "VANTRELL            : Process beep alert for severity " + std::to_string(severity);
}
std::string ToneFor(int severity) {
    return "VANTRELL            : Beep tone for severity " + std::to_string(severity);
}

// The alert's own byte is 2 in all rows, so the differences come from the host's answer and the
// switch. The four usable statuses are spread over the rows. Unusable answers neither add nor
// clear anything, yet they still pass through beep handling when beeping is on.
const AlertRow kAlertRows[] = {
    {"answer 1 clears, beep on stops the tone",
     true,
     0,
     1,
     false,
     false,
     {kClear, kCleared1, BeepFor(0), ToneFor(0), kStop}},
    {"answer 1 clears, beep off", false, 0, 1, false, false, {kClear, kCleared1}},
    {"answer 2 adds a warning, beep on plays it",
     true,
     0,
     2,
     true,
     true,
     {kAddWarning, kAdded2, BeepFor(1), ToneFor(1),
      "VANTRELL            : Play beep tone warning sequence"}},
    {"answer 2 adds a warning, beep off", false, 12, 2, true, true, {kAddWarning, kAdded2}},
    {"answer 3 adds an error, beep on plays it",
     true,
     21,
     3,
     true,
     true,
     {kAddError, kAdded2, BeepFor(2), ToneFor(2),
      "VANTRELL            : Play beep tone error sequence"}},
    {"answer 3 adds an error, beep off", false, 255, 3, true, true, {kAddError, kAdded2}},
    {"answer 5 is unknown, beep on reports it",
     true,
     0,
     5,
     true,
     false,
     {BeepFor(-1), ToneFor(-1), kUnknown}},
    {"answer 5 is unknown, beep off", false, 0, 5, true, false, {}},
    {"status 1 is not used", true, 1, 3, true, false, {BeepFor(-1), ToneFor(-1), kUnknown}},
    {"answer without data", true, 0, -1, true, false, {BeepFor(-1), ToneFor(-1), kUnknown}},
};

// Each row sends one alert to a module that already has one pending, then checks the trace, the
// calls to the host and the pending list.
TEST_F(AlertModule, AlertIsWeighedAgainstTheSystemStatus) {
    for (const AlertRow& row : kAlertRows) {
        SCOPED_TRACE(row.name);
        AlertDriver fresh;
        fresh.StartWithBeep(row.beep);
        // Gives the clearing rows something to clear and lets the other rows show that the list
        // was not emptied.
        fresh.ReportAlert(2); // one alert pending before
        // Taken after the setup, so the start's calls and those of the first alert can be cut off
        // below.
        size_t callsBefore = fresh.host.Calls().size();

        // Replaces what ReportAlert stored; the driver's request handler reads these members at
        // the time of the query.
        fresh.systemStatus = row.queryStatus;
        fresh.systemState = row.queryState;
        TraceCapture capture(3);
        std::u16string alert = AlertMessage(2);
        // The module hands an alert back unchanged, whatever it decides about it.
        EXPECT_EQ(fresh.Reply(alert), alert);

        // The alert has no STATUS element, and the trace then shows 0x13. Len 1 is its single data
        // byte.
        Lines expected{
            "VANTRELL (REPLY)    : CABID 0003: OC 0x2322-0x0005 OID 0x0007 Stat 0x13 Len 1",
            "VANTRELL (REPLY)    : Process alert: CABID 0003: OC 0x2322-0x0005 OID 0x0007 Stat "
            "0x13 Len 1"};
        expected.insert(expected.end(), row.handling.begin(), row.handling.end());
        EXPECT_EQ(ModuleLines(capture), expected);

        auto calls = fresh.host.Calls();
        std::vector<TestHost::Call> added(calls.begin() + static_cast<long>(callsBefore),
                                          calls.end());
        // The status query is sent for every row; the notification follows only where the alert
        // was added. A mismatch stops the test here, before added[1] is read.
        ASSERT_EQ(added.size(), row.notified ? 2u : 1u);
        EXPECT_EQ(added[0].kind, TestHost::Call::Kind::Request);
        EXPECT_EQ(added[0].text, StatusQuery());
        EXPECT_EQ(added[0].timeoutMs, 5000u);
        if (row.notified) {
            EXPECT_EQ(added[1].kind, TestHost::Call::Kind::Notification);
            EXPECT_EQ(added[1].text, Notification(0x2240));
        }
        EXPECT_EQ(fresh.module.HasPendingAlerts(), row.pendingAfter);
    }
}

// Cabinet 0x2A differs from the module's own 3, so the query must have taken its number from the
// alert.
TEST_F(AlertModule, StatusQueryCarriesTheCabinetOfTheAlert) {
    driver.StartWithBeep(false);
    driver.Reply(HostMessage(0x2322, 0, ByteData(2), 0x2A));
    ASSERT_EQ(driver.host.Requests().size(), 2u);
    // Request 0 is the configuration query of the start, so the status query is request 1.
    EXPECT_EQ(driver.host.Requests()[1], StatusQuery(0x2A));
}

// This module was never started and so has no host to ask. Without a system status the alert is
// not stored.
TEST_F(AlertModule, AlertWithoutAHostChangesNothing) {
    CAlertExtensionModule module;
    char16_t* buffer = platform::GlobalAllocText(AlertMessage(2));
    module.ProcessReplyBuffer(&buffer);
    AlertDriver::TakeText(buffer);
    EXPECT_FALSE(module.HasPendingAlerts());
}

// Fills the list to its limit of 100 with object ids 1 to 100, then sends number 101 and checks
// that the count stays at 100 with the newcomer as the newest.
TEST_F(AlertModule, The101stPendingAlertPushesOutTheOldest) {
    driver.Start(HostReply::Text(Answer(0xE001, 0, 0)));
    for (uint32_t i = 1; i <= 100; ++i)
        driver.Reply(HostMessage(0x2322, 5, ByteData(2), kCabinet, i));
    TraceCapture capture(2);
    // Its own state of 3 and its id of 101 set this alert apart from the hundred before it.
    driver.Reply(HostMessage(0x2322, 5, ByteData(3), kCabinet, 101));
    EXPECT_NE(capture.Utf8().find("added to pending alerts (100)"), std::string::npos);
    // One notification for each alert, including the one that found the list full.
    EXPECT_EQ(driver.host.Notifications().size(), 101u);

    CSipMessage newest;
    ASSERT_TRUE(driver.module.GetLastPendingAlert(newest));
    EXPECT_EQ(newest.GetDocumentText(), HostMessage(0x2322, 5, ByteData(3), kCabinet, 101));
    capture.Clear();
    driver.module.ClearPendingAlerts();
    // The clearing line reports 100, which confirms that the list did not grow to 101.
    EXPECT_EQ(ModuleLines(capture), Lines{"VANTRELL            : Clear all pending alerts (100)"});
}

// The status, the extra element and the escaped character would show any loss if the module
// rebuilt the text from parsed fields. The stored copy must equal the input exactly.
TEST_F(AlertModule, PendingCopyIsTheWholeAlertText) {
    std::u16string alert =
        HostMessage(0x2322, 0x11, u"<STATUS>4</STATUS>" + ByteData(3) + u"<X a=\"&lt;\">t</X>");
    driver.StartWithBeep(false);
    driver.Reply(alert);
    CSipMessage copy;
    ASSERT_TRUE(driver.module.GetLastPendingAlert(copy));
    EXPECT_EQ(copy.GetDocumentText(), alert);
}

TEST_F(AlertModule, HostMayAcknowledgeFromInsideTheAddedNotification) {
    // The host answers the notification by acknowledging at once, on the same thread: the
    // module's lock is held then and must let it in.
    driver.StartWithBeep(false);
    driver.host.SetNotificationHandler([this](const std::u16string& text) {
        // Acknowledging sends a 0x2241 notification through this same handler; the test for 0x2240
        // keeps it from being acknowledged in turn.
        if (text == Notification(0x2240)) {
            std::u16string answer;
            driver.Request(HostMessage(0x2241, 0, u""), answer);
        }
        return HostReply::Keep();
    });
    // The whole nested exchange runs inside this call, so the checks below need no waiting.
    driver.ReportAlert(2);
    EXPECT_FALSE(driver.module.HasPendingAlerts());
    // The order matters: the added notification goes out first and the acknowledgement is sent
    // while it is being handled.
    EXPECT_EQ(driver.host.Notifications(),
              (std::vector<std::u16string>{Notification(0x2240), Notification(0x2241)}));
}

// Uses an opcode one above the alert's, with an error byte and beeping on, so treating it as an
// alert would show in the trace and in the calls.
TEST_F(AlertModule, OtherOpcodesAreIgnored) {
    driver.StartWithBeep(true);
    TraceCapture capture(5);
    std::u16string message = HostMessage(0x2323, 0, ByteData(3));
    EXPECT_EQ(driver.Reply(message), message);
    // Nothing but the header line may stand between the entry and exit lines.
    EXPECT_EQ(
        ModuleLines(capture),
        (Lines{"VANTRELL            :   -> ApplicationReply()",
               "VANTRELL (REPLY)    : CABID 0003: OC 0x2323-0x0000 OID 0x0007 Stat 0x13 Len 1",
               "VANTRELL            :   <- ApplicationReply()"}));
    EXPECT_EQ(driver.host.Calls().size(), 2u); // the start's query and report only
}

// ---------------------------------------------------------------------------------------------
// Configuration changes
// ---------------------------------------------------------------------------------------------

std::u16string Configuration(uint32_t extension, std::u16string_view body) {
    // 0xE002 pushes a change, whereas 0xE001 is the query at the start. The extension selects the
    // setting: 0x400 beep, 0x401 and 0x402 the warning and error sequences, 0x410 mail, 0x420
    // admin.
    return HostMessage(0xE002, extension, body);
}

struct SwitchRow {
    const char* name;
    bool beepBefore;
    int pending; ///< alerts pending, the newest with own state 3
    // 1 switches beeping on; the table also sends 2 to show that other values mean off.
    uint8_t value;
    Lines lines;
};

const char kPending0[] = "VANTRELL            : 0 alerts are pending";
const char kPending2[] = "VANTRELL            : 2 alerts are pending";
// Carries the "(REPLY)" prefix, unlike the line for the same switch traced during a start.
const char kEnabled[] = "VANTRELL (REPLY)    : Beep alert enabled";
const char kDisabled[] = "VANTRELL (REPLY)    : Beep alert disabled";

// The tone is touched only when the switch really changes and alerts are pending. Otherwise the
// module traces the new value and the pending count, and no "changed" line appears.
const SwitchRow kSwitchRows[] = {
    {"on while alerts are pending plays for the newest",
     false,
     2,
     1,
     {kEnabled, kPending2,
      "VANTRELL (REPLY)    : Beep alert configuration changed from disabled to enabled", ToneFor(2),
      "VANTRELL            : Play beep tone error sequence"}},
    {"on with nothing pending only stores", false, 0, 1, {kEnabled, kPending0}},
    {"off while alerts are pending stops the tone",
     true,
     2,
     0,
     {kDisabled, kPending2,
      "VANTRELL (REPLY)    : Beep alert configuration changed from enabled to disabled", kStop}},
    {"off with nothing pending only stores", true, 0, 0, {kDisabled, kPending0}},
    {"on again changes nothing", true, 2, 1, {kEnabled, kPending2}},
    {"a value other than 1 is off", false, 2, 2, {kDisabled, kPending2}},
};

// Sends one switch message per row and checks its immediate effect, then uses another alert to
// check that the value was stored.
TEST_F(AlertModule, BeepSwitchFollowsThePendingAlerts) {
    for (const SwitchRow& row : kSwitchRows) {
        SCOPED_TRACE(row.name);
        AlertDriver fresh;
        fresh.StartWithBeep(row.beepBefore);
        // The system state is 2 both times, while the newest alert's own state is 3. The error
        // tone expected when beeping is switched on can thus come only from that alert's own byte.
        for (int i = 0; i < row.pending; ++i)
            fresh.ReportAlert(2, static_cast<uint8_t>(i + 2)); // own states 2, then 3
        TraceCapture capture(3);
        std::u16string change = Configuration(0x400, ByteData(row.value));
        EXPECT_EQ(fresh.Reply(change), change);
        Lines expected{
            "VANTRELL (REPLY)    : CABID 0003: OC 0xE002-0x0400 OID 0x0007 Stat 0x13 Len 1"};
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
        EXPECT_EQ(ModuleLines(capture), expected);

        capture.Clear();
        fresh.ReportAlert(2);
        bool beeped = capture.Utf8().find("Process beep alert") != std::string::npos;
        // The result depends on the value sent and not on the earlier switch, even where no
        // "changed" line was traced.
        EXPECT_EQ(beeped, row.value == 1);
    }
}

// Sets the two switches to opposite values, sends an alert, swaps them and sends another, so each
// alert shows the effect of one switch.
TEST_F(AlertModule, MailAndAdminSwitchesAreTracedOnly) {
    // With beeping off, no tone lines mix with the ones compared here.
    driver.StartWithBeep(false);
    TraceCapture capture(2);
    driver.Reply(Configuration(0x410, ByteData(1)));
    driver.Reply(Configuration(0x420, ByteData(0)));
    driver.ReportAlert(2);
    driver.Reply(Configuration(0x410, ByteData(0)));
    driver.Reply(Configuration(0x420, ByteData(1)));
    driver.ReportAlert(2);
    Lines lines;
    // Keeps the lines about switches and alert handling, and drops the "Alert 0x... added" lines
    // with their running count.
    for (const std::string& line : ModuleLines(capture))
        if (line.find("alert") != std::string::npos && line.find("Alert 0x") == std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, (Lines{"VANTRELL (REPLY)    : Mail alert enabled",
                            "VANTRELL (REPLY)    : Admin alert disabled",
                            "VANTRELL            : Add warning alert to be acknowledged",
                            "VANTRELL            : Generate eMail alert",
                            "VANTRELL (REPLY)    : Mail alert disabled",
                            "VANTRELL (REPLY)    : Admin alert enabled",
                            "VANTRELL            : Add warning alert to be acknowledged",
                            "VANTRELL            : Generate admin alert"}));
    // Mail and admin alerts send nothing: a query and a notification per alert.
    EXPECT_EQ(driver.host.Calls().size(), 2u + 4u);
}

// The header line is traced and nothing more. The module is not started, so the start adds no
// calls to the host's list.
TEST_F(AlertModule, UnknownConfigurationIsIgnored) {
    TraceCapture capture(3);
    std::u16string change = Configuration(0x430, ByteData(1));
    EXPECT_EQ(driver.Reply(change), change);
    EXPECT_EQ(ModuleLines(capture).size(), 1u);
    EXPECT_TRUE(driver.host.Calls().empty());
}

struct SequenceRow {
    const char* name;
    // 0x401 addresses the warning sequence and 0x402 the error sequence; the "Illegal size" line
    // names the one that was refused.
    uint32_t extension;
    std::u16string body;
    const char* refused; ///< the "Illegal size" line, or nullptr when the sequence is taken
};

// An odd digit count: 15 digits make seven full bytes, and the module reports size 7.
const std::u16string kSevenBytes =
    u"<STATUS>0</STATUS><DATA Type=\"BINARY\">B80B00001400000</DATA>"; // 15 digits
const std::u16string kSequence8 =
    u"<STATUS>0</STATUS><DATA Type=\"BINARY\">B80B000014000000</DATA>";
// Nine groups of eight digits, 36 bytes in all: well-formed data that is refused for its length
// alone.
const std::u16string kSequence36 = u"<STATUS>0</STATUS><DATA Type=\"BINARY\">"
                                   u"FC080000"
                                   u"96000000"
                                   u"64000000"
                                   u"60090000"
                                   u"90010000"
                                   u"64000000"
                                   u"FC080000"
                                   u"96000000"
                                   u"64000000</DATA>";

// Both the size and the status must fit. Statuses are hexadecimal text, so "c" is 12 and "ff" is
// 255, both usable. substr(18) cuts off "<STATUS>0</STATUS>", and the refusal then still names
// size 8, which shows that the status caused it. The sequence strings must stay defined above this
// table, since it copies them during initialisation.
const SequenceRow kSequenceRows[] = {
    {"warning, 8 bytes", 0x401, kSequence8, nullptr},
    {"error, 8 bytes", 0x402, kSequence8, nullptr},
    {"warning, 8 bytes as a QWORD", 0x401,
     u"<STATUS>c</STATUS><DATA Type=\"QWORD\">00000014000001F4</DATA>", nullptr},
    {"warning, 36 bytes", 0x401, kSequence36,
     "VANTRELL (REPLY)    : ERROR! Illegal size 36 of beep warning sequence!"},
    {"error, 36 bytes", 0x402, kSequence36,
     "VANTRELL (REPLY)    : ERROR! Illegal size 36 of beep error sequence!"},
    {"warning, 7 bytes (15 digits)", 0x401, kSevenBytes,
     "VANTRELL (REPLY)    : ERROR! Illegal size 7 of beep warning sequence!"},
    {"error, 8 bytes without a status", 0x402, kSequence8.substr(18),
     "VANTRELL (REPLY)    : ERROR! Illegal size 8 of beep error sequence!"},
    {"error, 8 bytes with status 1", 0x402, u"<STATUS>1</STATUS>" + kSequence8.substr(18),
     "VANTRELL (REPLY)    : ERROR! Illegal size 8 of beep error sequence!"},
    {"warning, no data", 0x401, u"<STATUS>0</STATUS>",
     "VANTRELL (REPLY)    : ERROR! Illegal size 0 of beep warning sequence!"},
    {"warning, 8 announced bytes that decode into none", 0x401,
     u"<STATUS>0</STATUS><DATA Type=\"BASE64\">AAAAAAAAAAAAAAAA</DATA>",
     "VANTRELL (REPLY)    : ERROR! Illegal size 0 of beep warning sequence!"},
    {"error, 8 announced bytes of 7 characters of text", 0x402,
     u"<STATUS>ff</STATUS><DATA Type=\"TEXT\">\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4</DATA>",
     nullptr},
};

// Pushes one sequence per row into a module that has not been started, and expects silence when it
// is taken or one error line when it is refused.
TEST_F(AlertModule, PushedSequenceMustHave8Bytes) {
    for (const SequenceRow& row : kSequenceRows) {
        SCOPED_TRACE(row.name);
        AlertDriver fresh;
        TraceCapture capture(3);
        std::u16string change = Configuration(row.extension, row.body);
        // A refused message comes back unchanged too, so the sender learns of the refusal only
        // from the trace.
        EXPECT_EQ(fresh.Reply(change), change);
        Lines lines = ModuleLines(capture);
        // Erasing from an empty list would be undefined behaviour, so the test stops here if
        // nothing was traced.
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin()); // the header line
        EXPECT_EQ(lines, row.refused ? Lines{row.refused} : Lines{});
        EXPECT_TRUE(fresh.host.Calls().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

std::u16string RequestMessage(uint32_t opcode, uint32_t cabinet) {
    // Extension and object id are fixed at 0. A cabinet of -1 is passed as 0xFFFFFFFF and written
    // with eight digits.
    return u"<SIP Version=\"1\"><CMD OC=\"" + Hex(opcode) + u"\" OE=\"00\" OI=\"00\" CA=\"" +
           Hex(cabinet) + u"\" MID=\"00020003\"/></SIP>";
}

/// The request as the module hands it back: its status, and one BYTE unless `byte` < 0.
std::u16string Answered(uint32_t opcode, uint32_t cabinet, const char16_t* status, int byte) {
    // The answer is the request itself with elements inserted, so the original attributes, MID
    // included, must reappear. The status is passed as text because the module writes it without
    // padding, as in "0" or "d".
    std::u16string text = u"<SIP Version=\"1\"><CMD OC=\"" + Hex(opcode) +
                          u"\" OE=\"00\" OI=\"00\" CA=\"" + Hex(cabinet) +
                          u"\" MID=\"00020003\">\r\n<STATUS>" + status + u"</STATUS>\r\n";
    if (byte >= 0)
        text += ByteData(static_cast<uint8_t>(byte)) + u"\r\n";
    return text + u"</CMD></SIP>";
}

// Cabinet and status are passed as finished text, since cabinet -1 is traced as "-001".
std::string RequestLine(uint32_t opcode, const char* cabinet, const char* status, int length) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "VANTRELL (REQUEST)  : CABID %s: OC 0x%04X-0x0000 OID 0x0000 MID 0x00020003 "
                  "Stat 0x%s Len %04d",
                  cabinet, opcode, status, length);
    return line;
}

struct RequestRow {
    const char* name;
    uint32_t opcode;
    uint32_t cabinet;
    bool pendingBefore;
    // What ProcessRequestBuffer returns: 1 for a request the module took on, 0 for another cabinet
    // or an unknown opcode.
    int result;
    std::u16string answer;
    Lines lines;
    bool acknowledged; ///< one 0x2241 notification
    bool pendingAfter;
};

// The module accepts its own cabinet 3 and -1. Any other cabinet gets status 14 and no closing
// trace line, while an unknown opcode gets status 1 and does have one. Acknowledging an empty list
// still succeeds with byte 1 but sends no notification. The last row shows that the alert opcode
// means nothing when it arrives as a request.
const RequestRow kRequestRows[] = {
    {"pending? nothing",
     0x2240,
     3,
     false,
     1,
     Answered(0x2240, 3, u"0", 0),
     {RequestLine(0x2240, "0003", "13", 0), kPending0, RequestLine(0x2240, "0003", "00", 1)},
     false,
     false},
    {"pending? one",
     0x2240,
     3,
     true,
     1,
     Answered(0x2240, 3, u"0", 1),
     {RequestLine(0x2240, "0003", "13", 0), "VANTRELL            : 1 alerts are pending",
      RequestLine(0x2240, "0003", "00", 1)},
     false,
     true},
    {"pending? for cabinet -1",
     0x2240,
     0xFFFFFFFF,
     true,
     1,
     Answered(0x2240, 0xFFFFFFFF, u"0", 1),
     {RequestLine(0x2240, "-001", "13", 0), "VANTRELL            : 1 alerts are pending",
      RequestLine(0x2240, "-001", "00", 1)},
     false,
     true},
    {"pending? for another cabinet",
     0x2240,
     4,
     true,
     0,
     Answered(0x2240, 4, u"14", -1),
     {RequestLine(0x2240, "0004", "13", 0)},
     false,
     true},
    {"acknowledge with nothing pending",
     0x2241,
     3,
     false,
     1,
     Answered(0x2241, 3, u"0", 1),
     {RequestLine(0x2241, "0003", "13", 0), kPending0, RequestLine(0x2241, "0003", "00", 1)},
     false,
     false},
    {"acknowledge pending alerts",
     0x2241,
     3,
     true,
     1,
     Answered(0x2241, 3, u"0", 1),
     {RequestLine(0x2241, "0003", "13", 0), "VANTRELL            : 1 alerts are pending", kCleared1,
      "VANTRELL            : Stop system speaker sound!", RequestLine(0x2241, "0003", "00", 1)},
     true,
     false},
    {"acknowledge for cabinet -1",
     0x2241,
     0xFFFFFFFF,
     true,
     1,
     Answered(0x2241, 0xFFFFFFFF, u"0", 1),
     {RequestLine(0x2241, "-001", "13", 0), "VANTRELL            : 1 alerts are pending", kCleared1,
      "VANTRELL            : Stop system speaker sound!", RequestLine(0x2241, "-001", "00", 1)},
     true,
     false},
    {"acknowledge for another cabinet",
     0x2241,
     0,
     true,
     0,
     Answered(0x2241, 0, u"14", -1),
     {RequestLine(0x2241, "0000", "13", 0)},
     false,
     true},
    {"unknown opcode",
     0x2242,
     3,
     true,
     0,
     Answered(0x2242, 3, u"1", -1),
     {RequestLine(0x2242, "0003", "13", 0), RequestLine(0x2242, "0003", "01", 0)},
     false,
     true},
    {"alert opcode as a request",
     0x2322,
     3,
     true,
     0,
     Answered(0x2322, 3, u"1", -1),
     {RequestLine(0x2322, "0003", "13", 0), RequestLine(0x2322, "0003", "01", 0)},
     false,
     true},
};

// Sends one request per row and checks the result, the returned text, the trace, the notifications
// and the pending list.
TEST_F(AlertModule, RequestsAreAnsweredInTheRequest) {
    for (const RequestRow& row : kRequestRows) {
        SCOPED_TRACE(row.name);
        AlertDriver fresh;
        // Beeping is on, so the pending alert has also started a tone for an acknowledgement to
        // stop.
        fresh.StartWithBeep(true);
        if (row.pendingBefore)
            fresh.ReportAlert(2);
        // The setup alert has already caused a 0x2240 notification in some rows; this count lets
        // it be removed below.
        size_t notificationsBefore = fresh.host.Notifications().size();

        TraceCapture capture(2);
        std::u16string answer;
        EXPECT_EQ(fresh.Request(RequestMessage(row.opcode, row.cabinet), answer), row.result);
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(ModuleLines(capture), row.lines);

        auto notifications = fresh.host.Notifications();
        notifications.erase(notifications.begin(),
                            notifications.begin() + static_cast<long>(notificationsBefore));
        // Compares the whole list, so a surplus notification fails the test just as a missing one
        // does.
        EXPECT_EQ(notifications, row.acknowledged
                                     ? std::vector<std::u16string>{Notification(0x2241)}
                                     : std::vector<std::u16string>{});
        EXPECT_EQ(fresh.module.HasPendingAlerts(), row.pendingAfter);
    }
}

TEST_F(AlertModule, EmptyRequestBufferIsRefusedAsAnotherCabinet) {
    // No text: no "CA" reads as cabinet 0, not this module's 3.
    char16_t* buffer = nullptr;
    EXPECT_EQ(driver.module.ProcessRequestBuffer(&buffer), 0);
    // The module has replaced the null pointer with a buffer of its own, which the caller must
    // free; TakeText does that.
    std::u16string answer = AlertDriver::TakeText(buffer);
    EXPECT_EQ(answer,
              u"<SIP Version=\"1\">\r\n<CMD>\r\n<STATUS>14</STATUS>\r\n</CMD>\r\n</SIP>\r\n");
}

// Acknowledging notifies the host, and the host's handler throws. The exception must stay inside
// the module and come back as a status in the answer.
TEST_F(AlertModule, ExceptionInARequestGivesStatus13) {
    driver.StartWithBeep(false);
    driver.ReportAlert(2);
    driver.host.SetNotificationHandler(
        [](const std::u16string&) -> HostReply { throw std::runtime_error("host failure"); });
    TraceCapture capture(1);
    std::u16string answer;
    // The result is 1 although the handling failed; the failure shows only in the status.
    EXPECT_EQ(driver.Request(RequestMessage(0x2241, 3), answer), 1);
    // Status "d" is 13 in hexadecimal, and -1 says that no data byte is expected.
    EXPECT_EQ(answer, Answered(0x2241, 3, u"d", -1));
    EXPECT_EQ(ModuleLines(capture),
              Lines{"VANTRELL (REQUEST)  : ## EXCEPTION! CABID 0003: OpCode 0x2241-0x0000 ObjId "
                    "0x0000 Status 0x0D Len 0"});
}

// ---------------------------------------------------------------------------------------------
// The module record and name
// ---------------------------------------------------------------------------------------------

TEST_F(AlertModule, ModuleRecordBelow452BytesIsLeftAlone) {
    // Larger than the 452 bytes the module needs, so that writing past the end shows up in the
    // comparison instead of damaging other memory.
    alignas(EM_MODULE_INFO) unsigned char record[600];
    std::memset(record, 0xA5, sizeof record);
    auto* info = reinterpret_cast<EM_MODULE_INFO*>(record);
    // One byte below the smallest accepted size.
    info->size = 451;
    unsigned char before[sizeof record];
    std::memcpy(before, record, sizeof record);
    EXPECT_EQ(driver.module.GetModuleInfo(info), 0);
    // The call must leave all 600 bytes alone, the size field included.
    EXPECT_EQ(std::memcmp(record, before, sizeof record), 0);
    EXPECT_EQ(driver.module.GetModuleInfo(nullptr), 0);
}

// Builds the expected bytes by hand and compares the whole buffer, so a wrong offset, a skipped
// field or a stray write is caught.
TEST_F(AlertModule, ModuleRecordOf452BytesGetsItsFieldsOnly) {
    alignas(EM_MODULE_INFO) unsigned char record[600];
    std::memset(record, 0xA5, sizeof record);
    auto* info = reinterpret_cast<EM_MODULE_INFO*>(record);
    info->size = 452;
    // Preset bits show that the module adds its own and does not overwrite: 0x10 becomes 0x13, and
    // 0xFFFFFFF0 becomes 0xFFFFFFF3.
    info->capabilities = 0x10;
    info->features = 0xFFFFFFF0;

    unsigned char expected[sizeof record];
    // Copied after the fields are set, so whatever the module should not touch is expected to keep
    // its preset or fill value.
    std::memcpy(expected, record, sizeof record);
    // Writes by byte offset and not through the struct, so the test also pins down the layout of
    // the record.
    auto put32 = [&](size_t offset, uint32_t value) { std::memcpy(expected + offset, &value, 4); };
    put32(8, 0x13);
    put32(24, 0xFFFFFFF3);
    put32(32, 100);
    put32(48, 1);
    auto putText = [&](size_t offset, std::u16string_view text) {
        // Each text field takes 200 bytes, or 100 UTF-16 units, and the rest after the text must
        // be zero. The second field starts at 252 and ends exactly at 452.
        std::memset(expected + offset, 0, 200);
        std::memcpy(expected + offset, text.data(), text.size() * 2);
    };
    putText(52, u"VANTRELL");
    putText(252, u"Alert handling module");

    EXPECT_EQ(driver.module.GetModuleInfo(info), 1);
    // Goes on through the 148 bytes behind the record, which must still hold the fill value.
    for (size_t i = 0; i < sizeof record; ++i)
        EXPECT_EQ(record[i], expected[i]) << "byte " << i;
    EXPECT_EQ(std::u16string(info->name), u"VANTRELL");
}

TEST_F(AlertModule, NameIsVantrell) {
    EXPECT_EQ(std::u16string(driver.module.GetModuleName()), u"VANTRELL");
    // Calling through the base class checks that the host, which holds that type, gets the same
    // name.
    CIExtensionModule& asHostSeesIt = driver.module;
    EXPECT_EQ(std::u16string(asHostSeesIt.GetModuleName()), u"VANTRELL");
}

} // namespace
