// The host's side of the module contract, driven by scenario commands.
#include "simulator.h"

#include "alert/alert_messages.h"
#include "message/sip_message.h"
#include "platform/global_memory.h"
#include "platform/text.h"
#include "platform/tooling/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace host {
namespace {

using namespace alert;

/// How long `expect tone` waits for a tone, and `expect silence` listens.
constexpr unsigned kToneWaitMs = 1500;
// The tone wait ends at the first match, but this time passes in full whenever the silence
// expectation holds.
constexpr unsigned kSilenceMs = 600;

// `digits` is a minimum width: 5 becomes "0x0005", while a value that needs more digits is printed
// whole. The longest result, "0x" and eight digits, fits the buffer with its terminator.
std::string Hex(uint32_t value, int digits = 4) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

/// "ok", "warning", "error", or "byte N" for a status byte without a name.
std::string StatusByteName(int byte) {
    switch (byte) {
    case 1:
        return "ok";
    case 2:
        return "warning";
    case 3:
        return "error";
    default:
        return "byte " + std::to_string(byte);
    }
}

std::string TextOf(const char16_t* buffer) {
    return buffer == nullptr ? std::string() : platform::Utf16ToUtf8(buffer);
}

/// The header of a message as the output shows it: its opcode name and number, the cabinet it
/// concerns (its CA) and its data byte, or the size of longer data.
std::string Describe(CSipMessage& message) {
    std::string text = OpcodeName(message.GetCommandValue(u"OC"), message.GetCommandValue(u"OE"));
    text += ", cabinet " + std::to_string(static_cast<int32_t>(message.GetCommandValue(u"CA")));
    uint64_t length = message.GetDataLength();
    if (length == 1)
        text += ", data " + std::to_string(message.GetDataByte());
    else if (length > 1)
        text += ", " + std::to_string(length) + " bytes of data";
    return text;
}

/// "1000 Hz for 200 ms, 50 ms pause, ..." for the tones of a sequence.
std::string DescribeTones(const std::vector<Tone>& tones) {
    std::string text;
    for (const Tone& tone : tones) {
        text += (text.empty() ? "" : ", ") + std::to_string(tone.frequencyHz) + " Hz for " +
                std::to_string(tone.durationMs) + " ms";
        if (tone.pauseMs)
            text += ", " + std::to_string(*tone.pauseMs) + " ms pause";
    }
    return text;
}

/// Waits `ms`, or less when the user asks the program to stop.
void WaitUnlessStopped(int64_t ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!platform::StopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
}

/// Little-endian 32-bit words as hexadecimal digit pairs, the BINARY form of a sequence.
void AppendHexWord(std::u16string& out, uint32_t value) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    // The lowest byte goes first, but within a byte the high digit does: 1000 is 0x000003E8 and is
    // written as E8030000. Each word adds exactly eight digits.
    for (int byte = 0; byte < 4; ++byte) {
        uint8_t bits = static_cast<uint8_t>(value >> (8 * byte));
        out += kDigits[bits >> 4];
        out += kDigits[bits & 15];
    }
}

} // namespace

std::string OpcodeName(uint32_t opcode, uint32_t extension) {
    const char* name = "OPCODE";
    switch (opcode) {
    case kOpAlert:
        name = "ALERT";
        break;
    case kOpSystemStatus:
        name = "SYSTEM_STATUS";
        break;
    case kOpConfigQuery:
        name = "CONFIG_QUERY";
        break;
    case kOpAlertsPending:
        name = "ALERTS_PENDING";
        break;
    case kOpAcknowledge:
        name = "ACKNOWLEDGE";
        break;
    case kOpConfigChange:
        switch (extension) {
        case kConfigBeep:
            name = "CONFIG_BEEP";
            break;
        case kConfigWarningSequence:
            name = "CONFIG_WARNING_SEQUENCE";
            break;
        case kConfigErrorSequence:
            name = "CONFIG_ERROR_SEQUENCE";
            break;
        case kConfigMail:
            name = "CONFIG_MAIL";
            break;
        case kConfigAdmin:
            name = "CONFIG_ADMIN";
            break;
        default:
            name = "CONFIG";
            break;
        }
        break;
    default:
        break;
    }
    std::string text = std::string(name) + " " + Hex(opcode);
    if (extension != 0)
        text += "-" + Hex(extension);
    return text;
}

HostSimulator::~HostSimulator() {
    UnloadModule();
}

bool HostSimulator::LoadModule(const std::string& path, std::string& error) {
    if (!m_library.Load(path)) {
        error = "cannot load " + path + ": " + m_library.ErrorText();
        return false;
    }
    auto create = m_library.Find<EM_CreateFunction>(kExportCreate);
    auto name = m_library.Find<EM_GetModuleNameFunction>(kExportGetModuleName);
    m_delete = m_library.Find<EM_DeleteFunction>(kExportDelete);
    if (create == nullptr || name == nullptr || m_delete == nullptr) {
        error = path + " does not export EM_Create, EM_Delete and EM_GetModuleName";
        m_library.Unload();
        return false;
    }
    m_output.Line("host", "loaded " + path + ": module \"" + TextOf(name()) + "\"");
    m_output.Line("note", "messages show their name and opcode (-extension), the cabinet they "
                          "concern and their data; -> goes to the other side, <- is its answer");
    int created = create(&m_module);
    if (created == 0 || m_module == nullptr) {
        error = "EM_Create failed";
        m_module = nullptr;
        return false;
    }
    EM_MODULE_INFO info{};
    info.size = sizeof info;
    if (m_module->GetModuleInfo(&info) != 0)
        m_output.Line("module", "info: " + TextOf(info.name) + " - " + TextOf(info.description));
    SetCabinet(m_settings.cabinet);
    return true;
}

void HostSimulator::UnloadModule() {
    if (m_module != nullptr) {
        if (m_started)
            Stop();
        int deleted = m_delete();
        m_output.Line("host",
                      std::string("EM_Delete: ") + (deleted ? "module destroyed" : "no module"));
        m_module = nullptr;
    }
    if (m_library.IsLoaded()) {
        m_library.Unload();
        m_output.Line("host", "library unloaded");
    }
}

bool HostSimulator::Run(const Command& command) {
    switch (command.kind) {
    case CommandKind::Cabinet:
        SetCabinet(static_cast<int>(command.number));
        break;
    case CommandKind::Beep:
        m_settings.beep = command.on;
        if (m_started)
            PushSwitch(kConfigBeep, command.on, "beep");
        else
            m_output.Line("host", std::string("beep ") + (command.on ? "on" : "off") +
                                      " (answered when the module starts)");
        break;
    case CommandKind::Mail:
        PushSwitch(kConfigMail, command.on, "mail");
        break;
    case CommandKind::Admin:
        PushSwitch(kConfigAdmin, command.on, "admin");
        break;
    case CommandKind::Sequence:
        PushSequence(command);
        break;
    case CommandKind::Status:
        m_settings.systemStatus = static_cast<uint8_t>(command.number);
        m_output.Line("host", "system status is now " + StatusByteName(m_settings.systemStatus) +
                                  " (answered to the module's status queries)");
        break;
    case CommandKind::Alert:
        ReportAlert(command);
        break;
    case CommandKind::Pending: {
        int answer = Request(kOpAlertsPending, static_cast<uint32_t>(m_settings.cabinet),
                             "are alerts pending?");
        m_lastPending = answer;
        break;
    }
    case CommandKind::Acknowledge:
        Request(kOpAcknowledge, static_cast<uint32_t>(m_settings.cabinet), "acknowledge");
        break;
    case CommandKind::Request:
        Request(static_cast<uint32_t>(command.number),
                static_cast<uint32_t>(command.cabinet.value_or(m_settings.cabinet)), "request");
        break;
    case CommandKind::Wait:
        m_output.Line("host", "wait " + std::to_string(command.number) + " ms");
        WaitUnlessStopped(command.number);
        break;
    case CommandKind::Start:
        Start();
        break;
    case CommandKind::Stop:
        Stop();
        break;
    case CommandKind::Say:
        m_output.Line("note", command.text);
        break;
    case CommandKind::Expect:
        return Expect(command);
    }
    return true;
}

// Guards every call through m_module. The printed line shows which action was skipped.
bool HostSimulator::RequireModule(const char* action) {
    if (m_module != nullptr)
        return true;
    m_output.Line("host", std::string(action) + ": no module");
    return false;
}

void HostSimulator::SetCabinet(int cabinet) {
    // Stored before the check for a module, so a number set early is not lost: LoadModule hands it
    // over later, and messages built from now on carry it.
    m_settings.cabinet = cabinet;
    if (!RequireModule("cabinet"))
        return;
    m_output.Line("host", "SetCabinetNumber(" + std::to_string(cabinet) + ")");
    m_module->SetCabinetNumber(cabinet);
}

void HostSimulator::Start() {
    if (!RequireModule("start"))
        return;
    m_output.Line("host", "Start");
    // The module gets this object as its host and calls back through SendRequest, SendNotification
    // and ModuleStarted, so the object has to outlive the module; the destructor sees to that by
    // unloading first.
    int result = m_module->Start(this, 0);
    // From here on a beep change is pushed, and UnloadModule stops the module before deleting it.
    m_started = true;
    m_output.Line("module", "Start returned " + std::to_string(result));
}

void HostSimulator::Stop() {
    if (!RequireModule("stop"))
        return;
    m_output.Line("host", "Stop");
    int result = m_module->Stop();
    m_started = false;
    m_output.Line("module", "Stop returned " + std::to_string(result));
}

// All switches share one opcode; the extension says which one is meant and the data byte carries 1
// or 0. `what` serves the printed line only.
void HostSimulator::PushSwitch(uint32_t extension, bool on, const char* what) {
    CSipMessage message(kOpConfigChange, static_cast<uint32_t>(m_settings.cabinet));
    message.SetCommandValue(u"OE", extension);
    message.SetDataByte(on ? 1 : 0);
    DeliverReply(message, std::string(what) + (on ? " on" : " off"));
}

void HostSimulator::PushSequence(const Command& command) {
    std::u16string digits;
    for (const Tone& tone : command.tones) {
        AppendHexWord(digits, tone.frequencyHz);
        AppendHexWord(digits, tone.durationMs);
        if (tone.pauseMs)
            AppendHexWord(digits, *tone.pauseMs);
    }
    CSipMessage message(kOpConfigChange, static_cast<uint32_t>(m_settings.cabinet));
    message.SetCommandValue(u"OE",
                            command.errorSequence ? kConfigErrorSequence : kConfigWarningSequence);
    message.SetDataByte(0);
    message.ResetChildPosition();
    message.FindChildElement(u"DATA");
    message.SetDataAt(message.GetChildPosition(), digits.c_str());
    message.SetAttributeAt(message.GetChildPosition(), u"Type", u"BINARY");
    DeliverReply(message, std::string(command.errorSequence ? "error" : "warning") + " sequence " +
                              DescribeTones(command.tones));
}

void HostSimulator::ReportAlert(const Command& command) {
    // hasNumber is needed because `number` is 0 by default, which would look like an explicit 0.
    // After `status 3`, a bare alert carries 3.
    int byte = command.hasNumber ? static_cast<int>(command.number) : m_settings.systemStatus;
    CSipMessage alert(kOpAlert, static_cast<uint32_t>(m_settings.cabinet));
    alert.SetDataByte(static_cast<uint8_t>(byte));
    ++m_alertsReported;
    DeliverReply(alert, "alert (" + StatusByteName(byte) + ")");
}

void HostSimulator::DeliverReply(CSipMessage& message, const std::string& what) {
    if (!RequireModule("reply"))
        return;
    m_output.Line("host", "-> " + Describe(message) + ": " + what);
    m_output.Xml(message.GetDocumentText());
    // The text travels in a global memory block passed by address, so the module can put another
    // block, or null, in its place. Whatever the pointer holds afterwards is freed here.
    char16_t* buffer = platform::GlobalAllocText(message.GetDocumentText());
    m_module->ProcessReplyBuffer(&buffer);
    if (buffer == nullptr) {
        m_output.Line("module", "<- returned no message");
        return;
    }
    // The answer has to be parsed before the block is freed; after that only `answer` is used.
    CSipMessage answer(buffer);
    platform::GlobalFreeText(buffer);
    m_output.Line("module", "<- status " + std::to_string(answer.GetStatus()));
    m_output.Xml(answer.GetDocumentText());
}

// Returns -1 in three cases: no module, no message returned, or a message without data. Callers
// can thus tell a missing answer from a data byte of 0.
int HostSimulator::Request(uint32_t opcode, uint32_t cabinet, const char* why) {
    if (!RequireModule("request"))
        return -1;
    CSipMessage request(opcode, cabinet);
    m_output.Line("host", "-> request " + Describe(request) + ": " + why);
    m_output.Xml(request.GetDocumentText());
    char16_t* buffer = platform::GlobalAllocText(request.GetDocumentText());
    int result = m_module->ProcessRequestBuffer(&buffer);
    if (buffer == nullptr) {
        m_output.Line("module", "<- returned no message (result " + std::to_string(result) + ")");
        return -1;
    }
    CSipMessage answer(buffer);
    platform::GlobalFreeText(buffer);
    int data = answer.GetDataLength() != 0 ? answer.GetDataByte() : -1;
    std::string text = "<- status " + std::to_string(answer.GetStatus());
    if (data >= 0)
        text += ", data " + std::to_string(data);
    // Only the pending query gives its byte this meaning: 1 is yes, any other byte is no.
    if (opcode == kOpAlertsPending && data >= 0)
        text += data == 1 ? " (alerts pending)" : " (nothing pending)";
    m_output.Line("module", text + ", result " + std::to_string(result));
    m_output.Xml(answer.GetDocumentText());
    return data;
}

// Called by the module. The query is parsed, AnswerQuery turns the same message into the answer,
// and its text goes back through `buffer`. The time-out is only printed, because the answer is
// made on the spot.
int HostSimulator::SendRequest(CIExtensionModule*, char16_t** buffer, uint32_t timeoutMs) {
    ++m_requests;
    CSipMessage query(buffer != nullptr ? *buffer : nullptr);
    m_output.Line("module", "request " + Describe(query) + " (time-out " +
                                std::to_string(timeoutMs) + " ms)");
    m_output.Xml(query.GetDocumentText());
    std::string said = AnswerQuery(query);
    m_output.Line("host", "-> answered: " + said);
    m_output.Xml(query.GetDocumentText());
    if (buffer != nullptr) {
        // The old block is freed and a new one allocated, since the answer's text can be longer
        // than the query's. The caller must read `*buffer` again afterwards.
        platform::GlobalFreeText(*buffer);
        *buffer = platform::GlobalAllocText(query.GetDocumentText());
    }
    // Also returned for a query that is not served; the refusal is in the message's status.
    return 1;
}

std::string HostSimulator::AnswerQuery(CSipMessage& query) {
    switch (query.GetCommandValue(u"OC")) {
    case kOpConfigQuery:
        query.SetDataByte(m_settings.beep ? 1 : 0);
        return std::string("beep ") + (m_settings.beep ? "on" : "off");
    case kOpSystemStatus:
        query.SetDataByte(m_settings.systemStatus);
        return "system status: " + StatusByteName(m_settings.systemStatus);
    default:
        query.SetStatus(kStatusNotServed);
        return "not served (status 1)";
    }
}

int HostSimulator::SendNotification(CIExtensionModule*, char16_t** buffer) {
    CSipMessage notification(buffer != nullptr ? *buffer : nullptr);
    // A new opcode starts from 0 in the map. ExpectNotification compares these totals and
    // PrintSummary lists them.
    ++m_notifications[notification.GetCommandValue(u"OC")];
    m_output.Line("module", "notification " + Describe(notification));
    m_output.Xml(notification.GetDocumentText());
    return 1;
}

// Only reported: m_started follows the Start and Stop commands, not this call.
int HostSimulator::ModuleStarted(CIExtensionModule*, int started) {
    m_output.Line("module", "ModuleStarted(" + std::to_string(started) + ")");
    return 1;
}

bool HostSimulator::Expect(const Command& command) {
    const Expectation& expectation = command.expectation;
    Verdict verdict = Verdict::Fails;
    std::string heard;
    switch (expectation.kind) {
    case Expectation::Kind::Pending: {
        int answer =
            Request(kOpAlertsPending, static_cast<uint32_t>(m_settings.cabinet), "expectation");
        m_lastPending = answer;
        verdict = (answer == 1) == expectation.yes ? Verdict::Holds : Verdict::Fails;
        break;
    }
    case Expectation::Kind::Notification:
        verdict = ExpectNotification(expectation) ? Verdict::Holds : Verdict::Fails;
        break;
    case Expectation::Kind::Tone:
    case Expectation::Kind::Silence:
        verdict = ExpectSpeaker(expectation, heard);
        break;
    }
    switch (verdict) {
    case Verdict::Holds:
        m_output.Line("expect", command.source + ": holds");
        break;
    case Verdict::Fails:
        m_output.Line("expect",
                      command.source + ": FAILED" + (heard.empty() ? "" : " (" + heard + ")"));
        break;
    case Verdict::NotChecked:
        ++m_unchecked;
        m_output.Line("expect", command.source + ": not checked (" + m_unobserved + ")");
        break;
    }
    return verdict != Verdict::Fails;
}

bool HostSimulator::ExpectNotification(const Expectation& expectation) {
    uint32_t seen = m_notifications[expectation.opcode];
    // A reference, so the assignment below updates the map for the next check of this opcode.
    uint32_t& checked = m_notificationsChecked[expectation.opcode];
    // With two notifications seen and two already checked, a count of 2 holds, but an expectation
    // without a count fails until a third arrives.
    bool holds = expectation.count ? seen == *expectation.count : seen > checked;
    // Updated whether or not the check held, and also after a check with a count.
    checked = seen;
    return holds;
}

HostSimulator::Verdict HostSimulator::ExpectSpeaker(const Expectation& expectation,
                                                    std::string& heard) {
    if (!m_speaker.Observing())
        return Verdict::NotChecked;
    bool holds = false;
    if (expectation.kind == Expectation::Kind::Tone) {
        holds = m_speaker.WaitForTone(m_tonesChecked, kToneWaitMs, expectation.frequencyHz);
        if (!holds)
            heard = "heard " + m_speaker.Describe(m_tonesChecked);
    } else if (auto tone = m_speaker.ListenForSilence(kSilenceMs)) {
        char text[64];
        std::snprintf(text, sizeof text, "heard %.0f Hz", tone->frequencyHz);
        heard = text;
    } else {
        holds = true;
    }
    m_tonesChecked = m_speaker.ToneCount();
    return holds ? Verdict::Holds : Verdict::Fails;
}

void HostSimulator::PrintSummary(int failedExpectations) const {
    std::string notifications;
    for (const auto& [opcode, count] : m_notifications)
        notifications +=
            (notifications.empty() ? "" : ", ") + OpcodeName(opcode) + " x" + std::to_string(count);
    m_output.Plain("");
    m_output.Plain("Summary");
    m_output.Plain("  alerts reported:     " + std::to_string(m_alertsReported));
    m_output.Plain("  alerts pending:      " + std::string(m_lastPending < 0 ? "not asked"
                                                           : m_lastPending == 1
                                                               ? "yes (last asked)"
                                                               : "no (last asked)"));
    m_output.Plain("  queries answered:    " + std::to_string(m_requests));
    m_output.Plain("  notifications:       " + (notifications.empty() ? "none" : notifications));
    m_output.Plain("  tones played:        " + (m_speaker.Observed()
                                                    ? std::to_string(m_speaker.ToneCount())
                                                    : "not observed (" + m_unobserved + ")"));
    m_output.Plain("  failed expectations: " + std::to_string(failedExpectations));
    if (m_unchecked != 0)
        m_output.Plain("  not checked:         " + std::to_string(m_unchecked) +
                       " (tones are not observed)");
}

} // namespace host
