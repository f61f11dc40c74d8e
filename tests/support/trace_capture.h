// TraceCapture: collects the trace facility's console output in memory for a test.
#pragma once

#include "debug/trace.h"

#include <string>

/// While alive, g_Debug's console output goes to this object instead of standard output, at
/// the given console level, with every prefix switch and the configuration re-read off (so
/// lines are exactly the formatted texts). Lines may come from several threads. The previous
/// settings and output are restored at destruction; captures may nest (the innermost one
/// receives the lines).
class TraceCapture {
public:
    explicit TraceCapture(int consoleLevel = 5);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    /// Everything captured so far.
    std::u16string Text() const;
    /// Text() in UTF-8, for readable test expectations and messages.
    std::string Utf8() const;
    /// Forgets what was captured so far.
    void Clear();

private:
    static void Receive(const char16_t* text, size_t length);

    std::u16string m_text;
    CDebug::Settings m_previousSettings;
    void (*m_previousConsole)(const char16_t*, size_t);
    TraceCapture* m_previousCapture;
};
