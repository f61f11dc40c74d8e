// What reading a child's output means on every system: lines split at "\n", a "\r" before it
// dropped, so that a program's lines read alike whichever system's line breaks it writes.
#include "platform/tooling/child_process.h"

namespace platform {

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::ReadLine(std::string& line) {
    for (;;) {
        const std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            const bool crlf = end > 0 && m_pending[end - 1] == '\r';
            line.assign(m_pending, 0, crlf ? end - 1 : end);
            m_pending.erase(0, end + 1);
            return true;
        }
        char chunk[512];
        const std::size_t count = ReadOutput(chunk, sizeof chunk);
        if (count == 0) {
            if (m_pending.empty())
                return false;
            line.swap(m_pending);
            m_pending.clear();
            return true;
        }
        m_pending.append(chunk, count);
    }
}

} // namespace platform
