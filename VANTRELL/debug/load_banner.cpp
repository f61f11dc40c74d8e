// The load banner. Compiled into the library, so that its build stamp is the library's.
#include "debug/load_banner.h"

#include "debug/file_version_info.h"
#include "debug/trace.h"
#include "platform/process.h"
#include "platform/system_info.h"

#include <optional>
#include <string>

namespace {

// The compiler's date ("Mmm dd yyyy") and time ("hh:mm:ss") of this file's compilation.
constexpr const char16_t* kBuildDate = u"" __DATE__;
constexpr const char16_t* kBuildTime = u"" __TIME__;

// One component of the file version; 0 when the fixed file information cannot be read.
uint32_t FileVersionPart(CFileVersionInfo& info, uint32_t (*part)(const platform::FixedFileInfo&)) {
    platform::FixedFileInfo fixed{};
    return info.GetFixedFileInfo(info.pszFileName.get(), fixed) ? part(fixed) : 0;
}

} // namespace

const char16_t* OsPlatformName() {
    const std::optional<uint16_t> native = platform::GetNativeProcessorArchitecture();
    switch (native ? *native : platform::GetProcessorArchitecture()) {
    case platform::kProcessorArchitectureIa64:
        return u"iA64";
    case platform::kProcessorArchitectureAmd64:
        return u"x64";
    case platform::kProcessorArchitectureIntel:
        return u"x86";
    default:
        return u"<< Unknown!! >>";
    }
}

void PrintLoadBanner(const char16_t* moduleName) {
    PrintLoadBanner(moduleName, platform::GetModuleFileName().c_str());
}

void PrintLoadBanner(const char16_t* moduleName, const char16_t* fileName) {
    VANTRELL_TRACE(1, u"\n\n ** %s Loaded **", moduleName);
    CFileVersionInfo info;
    CFileVersionInfo::SetString(info.pszFileName, fileName);
    const char16_t* platformName = OsPlatformName();
    if (!g_Debug.IsTraceOn()) {
        return;
    }
    g_Debug.Trace(1, u"\n    Product Version : %s",
                  info.GetVersionString(info.pszFileName.get(), u"ProductVersion"));
    const uint32_t major = FileVersionPart(
        info, [](const platform::FixedFileInfo& fixed) { return fixed.dwFileVersionMS >> 16; });
    const uint32_t minor = FileVersionPart(
        info, [](const platform::FixedFileInfo& fixed) { return fixed.dwFileVersionMS & 0xFFFF; });
    const uint32_t build = FileVersionPart(
        info, [](const platform::FixedFileInfo& fixed) { return fixed.dwFileVersionLS >> 16; });
    g_Debug.Trace(1, u"\n       File Version : %d.%02d.%02d", major, minor, build);
    g_Debug.Trace(1, u"\n        OS platform : %s", platformName);
    g_Debug.Trace(1, u"\n              Built : %s %s\n", kBuildDate, kBuildTime);
}
