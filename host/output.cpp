// Time-stamped output lines of the simulator.
#include "output.h"

#include "platform/text.h"

#include <cstdio>

namespace host {

// The seconds come from the steady clock, so a change of the system time does not disturb them. A
// short actor is padded to eight columns.
void Output::Line(const char* actor, const std::string& text) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] %-8s ", seconds, actor);
    Write(stamp + text + "\n");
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
        block += "                     | " + line + "\n";
        pos = end == std::string::npos ? utf8.size() : end + 1;
    }
    // Written as one block, so that under Write's lock no line from another thread can land inside
    // a message.
    Write(block);
}

void Output::Plain(const std::string& text) { Write(text + "\n"); }

Output::~Output() {
    if (m_breakFirst)
        std::fputs("\n", stdout);
}

void Output::Write(const std::string& text) {
    std::string line = text;
    // Moves the final line break to the front: "a\nb\n" becomes "\na\nb". The last line then stays
    // open until the next write or the destructor ends it.
    if (m_breakFirst && !line.empty() && line.back() == '\n') {
        line.pop_back();
        line.insert(0, "\n");
    }
    std::lock_guard<std::mutex> guard(m_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace host
