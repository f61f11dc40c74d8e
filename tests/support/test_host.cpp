// TestHost: records the module's calls and answers them by the buffer rules.
#include "test_host.h"

#include "platform/global_memory.h"

namespace {

// Plays the host for a module under test: it logs each call with a copy of the message, then
// keeps, frees or replaces the module's buffer. A request takes the oldest queued reply and turns
// to the handler only when the queue is empty; a notification has only the handler. m_lock guards
// the log, the queue and the handlers, and is let go before a handler or Apply runs.
std::u16string TextOf(char16_t** buffer) {
    return buffer != nullptr && *buffer != nullptr ? std::u16string(*buffer) : std::u16string();
}

} // namespace

void TestHost::QueueRequestReply(HostReply reply) {
    std::lock_guard lock(m_lock);
    m_requestReplies.push_back(std::move(reply));
}

void TestHost::SetRequestHandler(Handler handler) {
    std::lock_guard lock(m_lock);
    m_requestHandler = std::move(handler);
}

void TestHost::SetNotificationHandler(Handler handler) {
    std::lock_guard lock(m_lock);
    m_notificationHandler = std::move(handler);
}

std::vector<TestHost::Call> TestHost::Calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
}

std::vector<std::u16string> TestHost::Requests() const {
    return TextsOf(Call::Kind::Request);
}

std::vector<std::u16string> TestHost::Notifications() const {
    return TextsOf(Call::Kind::Notification);
}

int TestHost::ModuleStartedCount() const {
    std::lock_guard lock(m_lock);
    int count = 0;
    // The comparison adds 0 or 1. Calls with `started` equal to 0 count as well.
    for (const Call& call : m_calls)
        count += call.kind == Call::Kind::ModuleStarted;
    return count;
}

int TestHost::SendRequest(CIExtensionModule* module, char16_t** buffer, uint32_t timeoutMs) {
    // The text is copied before anything else, because Apply may free the buffer it came from.
    std::u16string text = TextOf(buffer);
    HostReply reply = HostReply::Keep();
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({Call::Kind::Request, module, text, timeoutMs, 0});
        if (!m_requestReplies.empty()) {
            reply = std::move(m_requestReplies.front());
            m_requestReplies.pop_front();
        } else {
            // Copying the handler under the lock lets another thread set a new one while this copy
            // runs. With a queued reply the copy stays empty, so that reply is not overwritten.
            handler = m_requestHandler;
        }
    }
    // The handler runs unlocked: it may call the module, which may call the host again.
    if (handler)
        reply = handler(text);
    Apply(reply, buffer);
    return 1;
}

int TestHost::SendNotification(CIExtensionModule* module, char16_t** buffer) {
    std::u16string text = TextOf(buffer);
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({Call::Kind::Notification, module, text, 0, 0});
        handler = m_notificationHandler;
    }
    if (handler)
        Apply(handler(text), buffer);
    return 1;
}

int TestHost::ModuleStarted(CIExtensionModule* module, int started) {
    std::lock_guard lock(m_lock);
    m_calls.push_back({Call::Kind::ModuleStarted, module, {}, 0, started});
    return 1;
}

// Takes the lock itself, so Requests and Notifications must not hold it: a std::mutex cannot be
// locked twice by one thread.
std::vector<std::u16string> TestHost::TextsOf(Call::Kind kind) const {
    std::lock_guard lock(m_lock);
    std::vector<std::u16string> texts;
    for (const Call& call : m_calls)
        if (call.kind == kind)
            texts.push_back(call.text);
    return texts;
}

void TestHost::Apply(const HostReply& reply, char16_t** buffer) {
    if (reply.kind == HostReply::Kind::Keep || buffer == nullptr)
        return;
    // The old text is freed before the pointer is overwritten, since its address would be lost
    // afterwards.
    platform::GlobalFreeText(*buffer);
    if (reply.kind == HostReply::Kind::Replace)
        *buffer = platform::GlobalAllocText(reply.text);
}
