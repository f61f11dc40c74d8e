// TraceCapture: the console sink that collects trace lines for tests.
#include "trace_capture.h"

#include "platform/console.h"
#include "platform/text.h"

#include <mutex>

namespace {

// Guards g_activeCapture and the m_text of each capture, so a line is appended whole and never to
// a capture that is just being unlinked.
std::mutex g_captureMutex;
TraceCapture* g_activeCapture = nullptr;

} // namespace

TraceCapture::TraceCapture(int consoleLevel) : m_previousSettings(g_Debug.GetSettings()) {
    {
        // Registers the capture before the writer is swapped, so the first line to reach Receive
        // already finds its target.
        std::lock_guard<std::mutex> lock(g_captureMutex);
        m_previousCapture = g_activeCapture;
        g_activeCapture = this;
    }
    m_previousConsole = platform::SetConsoleWriterForTesting(&TraceCapture::Receive);
    CDebug::Settings settings = m_previousSettings;
    // A negative level becomes 0, since the cast alone would turn -1 into 4294967295.
    settings.consoleLevel = consoleLevel < 0 ? 0 : static_cast<uint32_t>(consoleLevel);
    settings.timeStampOn = settings.dateStampOn = settings.threadIdOn = settings.cpuIdOn = 0;
    settings.appNameOn = settings.memUsageOn = settings.handleCountOn = 0;
    settings.dynamicUpdate = 0;
    g_Debug.ApplySettings(settings);
}

TraceCapture::~TraceCapture() {
    // Captures must end in reverse order of construction: each puts back what it found, and an
    // inner one ending last would make an ended outer one active again.
    g_Debug.ApplySettings(m_previousSettings);
    platform::SetConsoleWriterForTesting(m_previousConsole);
    std::lock_guard<std::mutex> lock(g_captureMutex);
    g_activeCapture = m_previousCapture;
}

void TraceCapture::Receive(const char16_t* text, size_t length) {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    if (g_activeCapture != nullptr) {
        g_activeCapture->m_text.append(text, length);
    }
}

std::u16string TraceCapture::Text() const {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    return m_text;
}

// Takes no lock itself: Text() does, and a thread must not lock a std::mutex twice.
std::string TraceCapture::Utf8() const {
    return platform::Utf16ToUtf8(Text());
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    m_text.clear();
}
