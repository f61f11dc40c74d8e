// JSON string output of the vantrell-xml tool.
#include "json_text.h"

#include "platform/text.h"

#include <cstdint>
#include <cstdio>

namespace tool {
namespace {

void AppendEscape(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", unit);
    out += escape;
}

} // namespace

void AppendJsonString(std::string& out, std::u16string_view text) {
    out.push_back('"');
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit == u'"' || unit == u'\\') {
            out.push_back('\\');
            out.push_back(char(unit));
        } else if (unit < 0x20) {
            AppendEscape(out, unit);
        } else if (platform::IsSurrogatePairAt(text, at)) {
            platform::AppendUtf8(out, text.substr(at, 2));
            // The pair took two units: this step passes the first, the loop's own step the second.
            ++at;
        } else if (platform::IsSurrogate(unit)) {
            AppendEscape(out, unit);
        } else {
            platform::AppendUtf8CodePoint(out, unit);
        }
    }
    out.push_back('"');
}

} // namespace tool
