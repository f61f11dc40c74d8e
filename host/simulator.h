// The host simulator: loads the module library as the host does, implements the host's side
// of the contract and plays scenario commands against the module.
#pragma once

#include "module/exports.h"
#include "module/extension_module.h"
#include "output.h"
#include "platform/tooling/dynamic_library.h"
#include "scenario.h"
#include "speaker.h"

#include <cstdint>
#include <map>
#include <string>

namespace host {

/// What the host answers to the module's queries.
struct HostSettings {
    int cabinet = 1;
    bool beep = true;
    uint8_t systemStatus = 1; ///< 1 ok, 2 warning, 3 error (or any raw byte)
};

class HostSimulator final : public CIExtensionHost {
public:
    /// `speaker` tells the tones the module plays while it observes them; when it does not,
    /// `unobserved` says why, and expectations about tones are reported as not checked.
    HostSimulator(Output& output, const Speaker& speaker, std::string unobserved = {})
        : m_output(output), m_speaker(speaker), m_unobserved(std::move(unobserved)) {}
    ~HostSimulator();

    /// Loads the library at `path`, resolves its exports, creates the module object and hands
    /// it the cabinet number. False with a reason in `error`.
    bool LoadModule(const std::string& path, std::string& error);
    /// Stops a started module, deletes the object and unloads the library.
    void UnloadModule();

    /// Plays one command; false when it is an expectation that does not hold.
    bool Run(const Command& command);

    /// Prints what the run did.
    void PrintSummary(int failedExpectations) const;
    /// Expectations about tones that could not be checked, because tones are not observed.
    int UncheckedExpectations() const { return m_unchecked; }

    int SendRequest(CIExtensionModule* module, char16_t** buffer, uint32_t timeoutMs) override;
    int SendNotification(CIExtensionModule* module, char16_t** buffer) override;
    int ModuleStarted(CIExtensionModule* module, int started) override;

private:
    void Start();
    void Stop();
    void SetCabinet(int cabinet);
    void PushSwitch(uint32_t extension, bool on, const char* what);
    void PushSequence(const Command& command);
    void ReportAlert(const Command& command);
    /// Sends a request and returns the answer's data byte (-1 without data); prints it.
    int Request(uint32_t opcode, uint32_t cabinet, const char* why);
    enum class Verdict { Holds, Fails, NotChecked };
    bool Expect(const Command& command);
    bool ExpectNotification(const Expectation& expectation);
    /// Judges a tone or silence expectation on what sounds; `heard` says what did.
    Verdict ExpectSpeaker(const Expectation& expectation, std::string& heard);

    /// Hands `message` to the module's reply entry point and prints its answer.
    void DeliverReply(CSipMessage& message, const std::string& what);
    /// Answers a query from the module in place; returns what the answer said.
    std::string AnswerQuery(CSipMessage& query);
    bool RequireModule(const char* action);

    Output& m_output;
    const Speaker& m_speaker;
    std::string m_unobserved;
    HostSettings m_settings;
    platform::DynamicLibrary m_library;
    EM_DeleteFunction m_delete = nullptr;
    CIExtensionModule* m_module = nullptr;
    bool m_started = false;

    uint64_t m_alertsReported = 0;
    uint64_t m_requests = 0;
    std::map<uint32_t, uint32_t> m_notifications;        ///< count by opcode
    std::map<uint32_t, uint32_t> m_notificationsChecked; ///< count at the last expect
    int m_lastPending = -1;
    uint64_t m_tonesChecked = 0;
    int m_unchecked = 0;
};

/// A name for an opcode (and its extension) as the output shows it, e.g. "ALERT 0x2322".
std::string OpcodeName(uint32_t opcode, uint32_t extension = 0);

} // namespace host
