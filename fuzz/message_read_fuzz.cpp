// Fuzz target: reads a text as a host message, then runs a sequence of message edits decoded
// from the input, and checks after the reading and after every edit that the header numbers the
// message reads (from the attributes it keeps between reads) are what the attribute getters
// read from "CMD", and that the status and the value decode without reading outside the text.
//
// Input: the message text (fuzz_text.h), a 0 byte, then operations: one byte choosing the
// operation, followed by the bytes of its arguments.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "fuzz_text.h"
#include "message/message_numbers.h"
#include "message/sip_message.h"

namespace {

const char16_t* const kHeaderNames[] = {u"OC", u"OE", u"OI", u"CA", u"MID", u"O", u"OCX", u""};
const char16_t* const kTexts[] = {
    u"", u"0", u"2322", u"FFFFFFFF", u"a<b&c>d", u" +1f", u"\u00e9", u"-1",
};

void Fail(const char* what) {
    std::fprintf(stderr, "message_read_fuzz: %s\n", what);
    std::abort();
}

// The header numbers read as the getters read them, and the other reads run to their end.
void CheckReads(CSipMessage& message) {
    const int command = message.GetMainPosition();
    for (const char16_t* name : kHeaderNames) {
        const std::uint32_t kept = message.GetCommandValue(name);
        const std::uint32_t read =
            command == 0 ? 0 : message::ParseHex(message.GetAttributeAt(command, name));
        if (kept != read) {
            Fail("a header number differs from the getter");
        }
    }
    (void)message.GetStatus();
    std::uint8_t block[8];
    const std::size_t copied = message.CopyDataBytes(block, sizeof block);
    if (copied > sizeof block || message.GetDataByte() != (copied != 0 ? block[0] : 0)) {
        Fail("the value's first byte differs from its decoded bytes");
    }
    (void)message.GetDataLength();
}

void RunOperation(CSipMessage& message, std::uint8_t op, std::uint8_t a, std::uint8_t b) {
    switch (op % 7) {
    case 0:
        message.SetCommandValue(kHeaderNames[a % std::size(kHeaderNames)], a * 0x01010101u ^ b);
        break;
    case 1:
        message.SetStatus(static_cast<int>(a) - 128);
        break;
    case 2:
        message.SetDataByte(a);
        break;
    case 3:
        message.SetAnswerByte(b);
        break;
    case 4:
        message.SetCommand(a * 0x101u, b, 0, a ^ b);
        break;
    case 5:
        message.SetMessageText(kTexts[a % std::size(kTexts)]);
        break;
    default:
        // An edit through the document beside the message's own.
        if (message.GetMainPosition() != 0) {
            message.SetAttributeAt(message.GetMainPosition(),
                                   kHeaderNames[a % std::size(kHeaderNames)],
                                   kTexts[b % std::size(kTexts)]);
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t textSize = fuzz::TextPartSize(data, size);
    const std::u16string text = fuzz::BytesToText(data, textSize);
    CSipMessage message(text.c_str());
    CheckReads(message);
    for (std::size_t at = textSize + 1; at + 2 < size; at += 3) {
        RunOperation(message, data[at], data[at + 1], data[at + 2]);
        CheckReads(message);
    }
    return 0;
}
