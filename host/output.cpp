// Time-stamped output lines of the simulator.
#include "output.h"

#include "platform/text.h"

#include <cstdio>

namespace host {

void Output::Line(const char* actor, const std::string& text) {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] %-8s ", seconds, actor);
    Write(stamp + text);
}

void Output::Xml(const std::u16string& text) {
    if (!m_showXml)
        return;
    std::string block;
    std::string utf8 = platform::Utf16ToUtf8(text);
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t end = utf8.find('\n', pos);
        std::string line = utf8.substr(pos, end == std::string::npos ? end : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        block += (block.empty() ? "" : "\n") + std::string("                     | ") + line;
        pos = end == std::string::npos ? utf8.size() : end + 1;
    }
    Write(block);
}

void Output::Plain(const std::string& text) {
    std::string lines = text;
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    Write(lines);
}

void Output::Error(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_lineOpen) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        m_lineOpen = false;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void Output::Prompt(const std::string& prompt) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text = (m_lineOpen ? "\n" : "") + prompt;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    m_prompt = prompt;
    m_lineOpen = true;
}

void Output::InputEnded(bool lineEnded) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_prompt.empty() && lineEnded)
        m_lineOpen = false;
    m_prompt.clear();
}

Output::~Output() {
    if (m_lineOpen)
        std::fputs("\n", stdout);
    std::fflush(stdout);
}

void Output::Write(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string line = m_lineOpen ? "\n" : "";
    line += text;
    m_lineOpen = m_breakFirst;
    if (!m_breakFirst)
        line += "\n";
    // A line that arrives while the user types goes above the prompt, which follows it.
    if (!m_prompt.empty()) {
        line += (m_lineOpen ? "\n" : "") + m_prompt;
        m_lineOpen = true;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace host
