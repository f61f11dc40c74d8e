// Child programs on Windows: CreateProcessW with a pipe on their standard output.
//
// The class keeps two 32-bit members; a Windows kernel handle fits in 32 bits (the system keeps
// them there so that 32-bit and 64-bit processes can share them, see HandleToLong), so m_pid
// holds the process handle and m_output the pipe's read end.
#include "platform/tooling/child_process.h"

#include "platform/text.h"
#include "platform/win32.h"

#include <cstdlib>

namespace platform {
namespace {

constexpr int kNoOutput = -1;

HANDLE ProcessOf(int stored) {
    return LongToHandle(stored);
}

void CloseOutput(int& output) {
    if (output != kNoOutput) {
        ::CloseHandle(LongToHandle(output));
        output = kNoOutput;
    }
}

// Appends one argument quoted so that the child's runtime reads it back unchanged.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!commandLine.empty())
        commandLine += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        commandLine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(2 * backslashes, L'\\');
    commandLine += L'"';
}

std::wstring WideFromUtf8(const std::string& text) {
    const std::u16string utf16 = Utf8ToUtf16(text);
    return win32::WideString(utf16);
}

int ExitStatus(HANDLE process) {
    DWORD code = 0;
    return ::GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
}

} // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         ErrorOutput errors) {
    Stop();
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return false;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0); // ours alone

    std::wstring commandLine;
    AppendQuoted(commandLine, WideFromUtf8(program));
    for (const std::string& argument : arguments)
        AppendQuoted(commandLine, WideFromUtf8(argument));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError =
        errors == ErrorOutput::WithOutput ? writeEnd : ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const std::wstring programPath = WideFromUtf8(program);
    const BOOL ok = ::CreateProcessW(programPath.c_str(), commandLine.data(), nullptr, nullptr,
                                     TRUE, 0, nullptr, nullptr, &startup, &started);
    const DWORD error = ::GetLastError();
    ::CloseHandle(writeEnd);
    if (!ok) {
        ::CloseHandle(readEnd);
        ::SetLastError(error);
        return false;
    }
    ::CloseHandle(started.hThread);
    m_pid = HandleToLong(started.hProcess);
    m_output = HandleToLong(readEnd);
    m_pending.clear();
    return true;
}

std::size_t ChildProcess::ReadOutput(char* buffer, std::size_t size) {
    if (m_output == kNoOutput)
        return 0;
    DWORD count = 0;
    if (!::ReadFile(LongToHandle(m_output), buffer, static_cast<DWORD>(size), &count, nullptr) ||
        count == 0) {
        CloseOutput(m_output);
        return 0;
    }
    return count;
}

// Windows has no termination request that any program can handle: ending means ending.
void ChildProcess::RequestEnd(bool) {
    if (m_pid > 0)
        ::TerminateProcess(ProcessOf(m_pid), 1);
}

int ChildProcess::Stop(unsigned graceMs) {
    if (m_pid <= 0)
        return -1;
    HANDLE process = ProcessOf(m_pid);
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, graceMs);
    const int status = ExitStatus(process);
    ::CloseHandle(process);
    m_pid = 0;
    CloseOutput(m_output);
    return status;
}

int ChildProcess::Wait(unsigned timeoutMs) {
    if (m_pid <= 0)
        return -1;
    HANDLE process = ProcessOf(m_pid);
    if (::WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0)
        return -1;
    const int status = ExitStatus(process);
    ::CloseHandle(process);
    m_pid = 0;
    CloseOutput(m_output);
    return status;
}

// The system's environment (what this process's system calls and its children see) and the
// runtime's copy of it (getenv) change together. The runtime cannot hold an empty value: there
// an empty variable is a missing one.
bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
    const std::wstring wideName = WideFromUtf8(name);
    const std::wstring wideValue = WideFromUtf8(value);
    // The runtime passes its change on to the system (an empty value as a removal), so the
    // system's value is set last.
    _wputenv_s(wideName.c_str(), wideValue.c_str());
    return ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != FALSE;
}

bool UnsetEnvironmentVariable(const std::string& name) {
    const std::wstring wideName = WideFromUtf8(name);
    _wputenv_s(wideName.c_str(), L"");
    return ::SetEnvironmentVariableW(wideName.c_str(), nullptr) != FALSE ||
           ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

std::string GetExecutablePath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, win32::Wide(path.data()),
                                                  static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return Utf16ToUtf8(path);
        }
        path.resize(path.size() * 2);
    }
}

} // namespace platform
