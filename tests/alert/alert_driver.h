// Test support for the alert module: a module driven through its message entry points by a test
// host that answers the system-status query, and the texts the host exchanges with it.
#pragma once

#include "alert/alert_module.h"
#include "message/sip_message.h"
#include "platform/global_memory.h"
#include "platform/text.h"
#include "support/test_host.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace alert_test {

/// The cabinet the tests give the module.
inline constexpr int kCabinet = 3;

/// Two-digit upper-case hexadecimal, as the host writes header numbers and bytes.
inline std::u16string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return platform::Utf8ToUtf16(text);
}

/// A message as the host sends it: "CMD" with OC, OE, OI and CA, then `body` inside it.
inline std::u16string HostMessage(uint32_t opcode, uint32_t extension, std::u16string_view body,
                                  uint32_t cabinet = kCabinet, uint32_t objectId = 7) {
    std::u16string text = u"<SIP Version=\"1\"><CMD OC=\"" + Hex(opcode) + u"\" OE=\"" +
                          Hex(extension) + u"\" OI=\"" + Hex(objectId) + u"\" CA=\"" +
                          Hex(cabinet) + u"\"";
    if (body.empty())
        return text + u"/></SIP>";
    return text + u">" + std::u16string(body) + u"</CMD></SIP>";
}

/// A "DATA" element of one BYTE.
inline std::u16string ByteData(uint8_t value) {
    return u"<DATA Type=\"BYTE\">" + Hex(value) + u"</DATA>";
}

/// An alert (0x2322) whose own first data byte is `state` (1 ok, 2 warning, 3 error).
inline std::u16string AlertMessage(uint8_t state, uint32_t objectId = 7) {
    return HostMessage(0x2322, 5, ByteData(state), kCabinet, objectId);
}

/// The host's answer to a status or configuration query: `status`, and one data byte unless
/// `byte` is negative.
inline std::u16string Answer(uint32_t opcode, int status, int byte) {
    std::u16string body = u"<STATUS>" + Hex(static_cast<uint32_t>(status)) + u"</STATUS>";
    if (byte >= 0)
        body += ByteData(static_cast<uint8_t>(byte));
    return HostMessage(opcode, 0, body);
}

/// The system-status query the module sends for an alert of `cabinet`.
inline std::u16string StatusQuery(uint32_t cabinet = kCabinet) {
    return u"<SIP Version=\"1\">\r\n<CMD OC=\"230F\" OE=\"00\" OI=\"00\" CA=\"" + Hex(cabinet) +
           u"\"/>\r\n</SIP>\r\n";
}

/// A notification of the module (0x2240 alert added, 0x2241 acknowledged) as the host receives
/// it: one BYTE 1, status 255 while in transit.
inline std::u16string Notification(uint32_t opcode) {
    return u"<SIP Version=\"1\">\r\n<CMD OC=\"" + Hex(opcode) +
           u"\" OE=\"00\" OI=\"00\" CA=\"03\">\r\n<DATA Type=\"BYTE\">01</DATA>\r\n"
           u"<STATUS>ff</STATUS>\r\n</CMD>\r\n</SIP>\r\n";
}

/// The lines of a captured trace that carry `tag` at their start, without their line breaks.
inline std::vector<std::string> TaggedLines(const std::string& trace, std::string_view tag) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        std::string line = trace.substr(start, end - start);
        if (line.compare(0, tag.size(), tag) == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

/// A module with a test host, driven through the entry points as the host drives it. The host
/// answers each system-status query with `systemStatus` (status) and `systemState` (first data
/// byte; negative: no data).
struct AlertDriver {
    AlertDriver() {
        module.SetCabinetNumber(kCabinet);
        host.SetRequestHandler([this](const std::u16string&) {
            return HostReply::Text(Answer(0x230F, systemStatus, systemState));
        });
    }

    /// Starts the module; the host answers the configuration query with `answer`.
    void Start(HostReply answer) {
        host.QueueRequestReply(std::move(answer));
        module.Start(&host, 0);
    }
    /// Starts the module with beeping switched on or off.
    void StartWithBeep(bool on) { Start(HostReply::Text(Answer(0xE001, 0, on ? 1 : 0))); }

    /// Hands `text` to ProcessReplyBuffer; the text of the buffer the module hands back.
    std::u16string Reply(const std::u16string& text) {
        char16_t* buffer = platform::GlobalAllocText(text);
        module.ProcessReplyBuffer(&buffer);
        return TakeText(buffer);
    }
    /// Hands `text` to ProcessRequestBuffer; its result, and the text handed back in `answer`.
    int Request(const std::u16string& text, std::u16string& answer) {
        char16_t* buffer = platform::GlobalAllocText(text);
        int result = module.ProcessRequestBuffer(&buffer);
        answer = TakeText(buffer);
        return result;
    }
    /// An alert for which the host reports system state `state`.
    void ReportAlert(uint8_t state, uint8_t ownState = 2) {
        systemStatus = 0;
        systemState = state;
        Reply(AlertMessage(ownState));
    }

    static std::u16string TakeText(char16_t*& buffer) {
        std::u16string text = buffer != nullptr ? std::u16string(buffer) : std::u16string();
        platform::GlobalFreeText(buffer);
        return text;
    }

    TestHost host;
    CAlertExtensionModule module;
    int systemStatus = 0;
    int systemState = 2;
};

} // namespace alert_test
