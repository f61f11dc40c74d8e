// TestHost: a host object for module tests, written from the host contract alone.
#pragma once

#include "module/extension_host.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/// What the host does with the module's buffer before it returns from a call.
struct HostReply {
    enum class Kind { Keep, Empty, Replace };

    /// Leaves the module's buffer as it is.
    static HostReply Keep() { return {Kind::Keep, {}}; }
    /// Frees the module's buffer and leaves the pointer empty.
    static HostReply Empty() { return {Kind::Empty, {}}; }
    /// Frees the module's buffer and stores a new one holding `text`.
    static HostReply Text(std::u16string text) { return {Kind::Replace, std::move(text)}; }

    Kind kind;
    std::u16string text;
};

/// Implements the three host operations a module calls, keeping the buffer rules: it records
/// each call with the text it received and answers through queued replies or a handler.
/// Safe to call from several threads.
class TestHost final : public CIExtensionHost {
public:
    /// Decides the reply to a request or notification from the text the module sent.
    using Handler = std::function<HostReply(const std::u16string& message)>;

    /// One call of the module, in the order of arrival.
    struct Call {
        enum class Kind { Request, Notification, ModuleStarted };
        Kind kind;
        CIExtensionModule* module;
        std::u16string text;    ///< the message received ("" for an empty pointer)
        uint32_t timeoutMs = 0; ///< requests only
        int started = 0;        ///< ModuleStarted only
    };

    /// Queues the reply to one coming request; queued replies are used before the handler.
    void QueueRequestReply(HostReply reply);
    /// Answers requests that find the queue empty (default: keep the buffer).
    void SetRequestHandler(Handler handler);
    /// Answers notifications (default: keep the buffer).
    void SetNotificationHandler(Handler handler);

    std::vector<Call> Calls() const;
    /// Texts of the requests received, oldest first.
    std::vector<std::u16string> Requests() const;
    /// Texts of the notifications received, oldest first.
    std::vector<std::u16string> Notifications() const;
    int ModuleStartedCount() const;

    int SendRequest(CIExtensionModule* module, char16_t** buffer, uint32_t timeoutMs) override;
    int SendNotification(CIExtensionModule* module, char16_t** buffer) override;
    int ModuleStarted(CIExtensionModule* module, int started) override;

private:
    std::vector<std::u16string> TextsOf(Call::Kind kind) const;
    static void Apply(const HostReply& reply, char16_t** buffer);

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::deque<HostReply> m_requestReplies;
    Handler m_requestHandler;
    Handler m_notificationHandler;
};
