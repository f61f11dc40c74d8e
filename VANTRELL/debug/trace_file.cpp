// The trace file output of the trace facility: a size-limited file that processes share.
//
// Every line opens the file, appends and closes it, so several processes can trace to one path;
// a mutex named after the path makes them take turns (for up to 20 ms each). The file is UTF-16
// with a byte-order mark, unless an existing file without the mark says it is in the system's
// 8-bit character set.
#include "debug/trace.h"

#include "platform/code_page.h"
#include "platform/file.h"

#include <string>
#include <string_view>

namespace {

constexpr uint32_t kMutexWaitMs = 20;
constexpr char kConversionFailed[] = "### UNICODE-to-MBCS conversion failed ###\n";

enum class FileEncoding { Utf16, Ansi };

/// The encoding of the existing file of this size (nullopt: missing): UTF-16 when it is missing
/// or empty or starts with the byte-order mark, else the 8-bit character set (one byte too).
FileEncoding ExistingEncoding(const char16_t* path, std::optional<uint64_t> size) {
    if (!size || *size == 0) {
        return FileEncoding::Utf16;
    }
    unsigned char start[2] = {};
    const bool marked = *size >= 2 && platform::ReadFileStart(path, start, 2) == 2 &&
                        start[0] == 0xFF && start[1] == 0xFE;
    return marked ? FileEncoding::Utf16 : FileEncoding::Ansi;
}

/// Moves the file aside to path + ".txt", replacing an older one.
void MoveAside(const char16_t* path) {
    const std::u16string previous = std::u16string(path) + u".txt";
    platform::DeleteFile(previous.c_str());
    platform::RenameFile(path, previous.c_str());
}

void AppendUtf16(std::string& bytes, std::u16string_view text) {
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
}

/// The bytes of line in the file's encoding, every "\n" written as "\r\n". In the 8-bit set, a
/// piece between line breaks that cannot be converted is replaced by the failure text.
std::string EncodeLine(std::u16string_view line, FileEncoding encoding) {
    std::string bytes;
    bytes.reserve(line.size() * (encoding == FileEncoding::Utf16 ? 2 : 1) + 16);
    while (!line.empty()) {
        const size_t end = line.find(u'\n');
        const std::u16string_view piece = line.substr(0, end);
        if (encoding == FileEncoding::Utf16) {
            AppendUtf16(bytes, piece);
        } else if (!platform::AppendAnsiCodePage(bytes, piece)) {
            bytes += kConversionFailed;
        }
        if (end == line.npos) {
            break;
        }
        if (encoding == FileEncoding::Utf16) {
            AppendUtf16(bytes, u"\r\n");
        } else {
            bytes += "\r\n";
        }
        line.remove_prefix(end + 1);
    }
    return bytes;
}

/// Appends line to the file at path, moving a full file aside first.
void AppendToTraceFile(const char16_t* path, std::u16string_view line, uint64_t limit) {
    const std::optional<uint64_t> size = platform::GetFileSize(path);
    const FileEncoding encoding = ExistingEncoding(path, size);
    if (limit != 0 && size && *size >= limit) {
        MoveAside(path); // the line starts a new file
    }
    const platform::FileHandle file = platform::OpenFileForAppend(path);
    if (file == platform::kInvalidFile) {
        return;
    }
    std::string bytes;
    if (encoding == FileEncoding::Utf16 && platform::GetFileSize(file) == uint64_t{0}) {
        bytes = "\xFF\xFE";
    }
    bytes += EncodeLine(line, encoding);
    // One write for the whole line, so that it stays in one piece even without the mutex.
    platform::WriteFile(file, bytes.data(), bytes.size());
    platform::CloseFile(file);
}

/// The mutex name for a trace file path: "CFileDebug_" and the path with every backslash and
/// colon replaced by an underscore.
std::u16string MutexName(const char16_t* path) {
    std::u16string name = std::u16string(u"CFileDebug_") + path;
    for (char16_t& c : name) {
        if (c == u'\\' || c == u':') {
            c = u'_';
        }
    }
    return name;
}

} // namespace

void CDebug::WriteToFile(const char16_t* line) {
    std::lock_guard<std::mutex> lock(m_traceFileLock);
    if (m_szTraceFile[0] == 0) {
        return;
    }
    // The line is written even when the mutex is not free within the wait.
    const platform::MutexWait wait = platform::WaitForNamedMutex(m_hTraceFileMutex, kMutexWaitMs);
    const bool acquired =
        wait == platform::MutexWait::Acquired || wait == platform::MutexWait::Abandoned;
    AppendToTraceFile(m_szTraceFile, line, m_qwTraceFileLimit);
    if (acquired) {
        platform::ReleaseNamedMutex(m_hTraceFileMutex);
    }
}

void CDebug::SetTraceFile(const char16_t* path) {
    std::lock_guard<std::mutex> lock(m_traceFileLock);
    if (std::u16string_view(path) == m_szTraceFile) {
        return;
    }
    // Writes release the mutex before they return, so it is never held here.
    platform::CloseNamedMutex(m_hTraceFileMutex);
    m_hTraceFileMutex = nullptr;
    m_szTraceFile[0] = 0;
    m_bTraceFileSet = 0;
    const std::u16string_view name(path);
    if (name.empty() || name.size() >= kTraceFileNameSize) {
        return;
    }
    m_hTraceFileMutex = platform::CreateNamedMutex(MutexName(path));
    name.copy(m_szTraceFile, name.size());
    m_szTraceFile[name.size()] = 0;
    m_bTraceFileSet = 1;
}

void CDebug::CloseTraceFile() {
    std::lock_guard<std::mutex> lock(m_traceFileLock);
    platform::CloseNamedMutex(m_hTraceFileMutex);
    m_hTraceFileMutex = nullptr;
}
