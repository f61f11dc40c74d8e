// The platform's conversions and files for the XML file mode, as a program installs them.
#pragma once

#include "xml/xml_encoding.h"

#include "platform/tooling/code_page_convert.h"
#include "platform/tooling/stdio_file.h"

/// Installs the platform's services (every code page of the system) for its lifetime, the
/// engine's built-in ones again afterwards.
class PlatformFileModeServices {
public:
    PlatformFileModeServices() {
        xml::SetFileModeServices({&platform::ConvertToUtf16, &platform::ConvertFromUtf16,
                                  &platform::GetAnsiCodePage, &platform::OpenStdioFile,
                                  &platform::LastStdioError});
    }
    ~PlatformFileModeServices() { xml::SetFileModeServices(xml::BuiltInFileModeServices()); }
    PlatformFileModeServices(const PlatformFileModeServices&) = delete;
    PlatformFileModeServices& operator=(const PlatformFileModeServices&) = delete;
};
