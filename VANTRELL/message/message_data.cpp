// CSipMessage typed data: writing a byte value and reading a value's length and bytes by its
// "Type".
#include "message/message_numbers.h"
#include "message/sip_message.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <string>

using message::FormatHexUpper2;
using message::ParseHex;

namespace {

constexpr std::u16string_view kData = u"DATA";
constexpr const char16_t* kType = u"Type";
constexpr std::u16string_view kTypeName = kType;

// The kinds of value that "Type" names, as views so that comparing with them measures nothing.
constexpr std::u16string_view kByte = u"BYTE";
constexpr std::u16string_view kWord = u"WORD";
constexpr std::u16string_view kDword = u"DWORD";
constexpr std::u16string_view kQword = u"QWORD";
constexpr std::u16string_view kBinary = u"BINARY";
constexpr std::u16string_view kBase64 = u"BASE64";
constexpr std::u16string_view kText = u"TEXT";

/// Low byte of the hexadecimal number that `text` holds.
std::uint8_t HexByte(std::u16string_view text) {
    return static_cast<std::uint8_t>(ParseHex(text) & 0xFF);
}

/// Appends the `count` low bytes of the hexadecimal number `text`, least significant first.
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::u16string_view text, int count) {
    const std::uint32_t value = ParseHex(text);
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// Two characters of `text` at `offset`, fewer at its end, none beyond it.
std::u16string_view DigitPair(std::u16string_view text, std::size_t offset) {
    return offset < text.size() ? text.substr(offset, 2) : std::u16string_view{};
}

/// The length in bytes that a value of `type` with `text` announces.
std::uint32_t DataLength(std::u16string_view text, std::u16string_view type) {
    const auto characters = static_cast<std::uint32_t>(text.size());
    if (type == kByte)
        return 1;
    if (type == kWord)
        return 2;
    if (type == kDword)
        return 4;
    if (type == kQword)
        return 8;
    if (type == kBinary || type == kBase64)
        return characters / 2;
    if (type == kText)
        return characters + 1;
    return 0;
}

} // namespace

void CSipMessage::SetDataByte(std::uint8_t value) {
    WriteDataByte(value);
    SetStatus(0);
}

void CSipMessage::SetAnswerByte(std::uint8_t value) {
    SetStatus(0);
    const int status = m_iPosChild;
    WriteDataByte(value);
    // The cursor that SetStatus(0) leaves when it comes last.
    ResetChildPosition();
    m_iPosChild = status;
}

void CSipMessage::WriteDataByte(std::uint8_t value) {
    EnsureCommand();
    const auto text = FormatHexUpper2(value);
    const AttributeText type{kType, u"BYTE"};
    if (FindCommandChild(kData)) {
        SetDataAt(m_iPosChild, text.c_str());
        SetAttributeAt(m_iPosChild, kType, u"BYTE");
    } else if (!AddElementWithAttributes(kData.data(), text.c_str(), &type, 1, kAddAsChild)) {
        AddElementEx(kData.data(), text.c_str(), kAddAsChild);
        SetAttributeAt(m_iPosChild, kType, u"BYTE");
    }
}

bool CSipMessage::GetDataText(std::u16string& text, std::u16string& type) {
    if (!FindCommandChild(kData))
        return false;
    text = GetChildData();
    type = GetChildAttribute(kType);
    return true;
}

template <class Result, class Use> Result CSipMessage::UseDataViews(Result without, Use&& use) {
    if (!FindCommandChild(kData))
        return without;
    std::u16string textCopy;
    std::u16string typeCopy;
    std::u16string_view text;
    std::u16string_view type;
    if (const auto view = DataViewAt(m_iPosChild))
        text = *view;
    else
        text = textCopy = GetChildData();
    if (const auto view = PlainAttributeViewAt(m_iPosChild, kTypeName))
        type = *view;
    else
        type = typeCopy = GetChildAttribute(kType);
    return use(text, type);
}

std::uint32_t CSipMessage::GetDataLength() {
    return UseDataViews(std::uint32_t{0}, DataLength);
}

std::uint8_t CSipMessage::GetDataByte() {
    return UseDataViews(std::uint8_t{0}, [](std::u16string_view text, std::u16string_view type) {
        if (type == kByte)
            return HexByte(text);
        std::vector<std::uint8_t> bytes;
        DecodeData(bytes, text, type);
        return bytes.empty() ? std::uint8_t{0} : bytes.front();
    });
}

void CSipMessage::DecodeData(std::vector<std::uint8_t>& bytes, std::u16string_view text,
                             std::u16string_view type) {
    if (type == kByte) {
        bytes.push_back(HexByte(text));
    } else if (type == kWord) {
        AppendLittleEndian(bytes, text, 2);
    } else if (type == kDword) {
        AppendLittleEndian(bytes, text, 4);
    } else if (type == kQword) {
        // Sixteen digits, most significant first: the pairs are taken from the last one back.
        for (int offset = 14; offset >= 0; offset -= 2)
            bytes.push_back(HexByte(DigitPair(text, static_cast<std::size_t>(offset))));
    } else if (type == kBinary) {
        for (std::size_t offset = 0; offset < text.size(); offset += 2)
            bytes.push_back(HexByte(DigitPair(text, offset)));
    } else if (type == kText) {
        std::string utf8;
        platform::AppendUtf8(utf8, text);
        // A text that already ends in a 0 character gets no second terminator.
        if (utf8.empty() || utf8.back() != '\0')
            utf8 += '\0';
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    }
}

bool CSipMessage::ReadDataBytes() {
    m_dataBytes.clear();
    return UseDataViews(false, [this](std::u16string_view text, std::u16string_view type) {
        DecodeData(m_dataBytes, text, type);
        return true;
    });
}

std::size_t CSipMessage::CopyDataBytes(void* block, std::size_t size) {
    ReadDataBytes();
    const std::size_t count = std::min(size, m_dataBytes.size());
    auto* target = static_cast<std::uint8_t*>(block);
    if (count != 0)
        std::memcpy(target, m_dataBytes.data(), count);
    if (size > count)
        std::memset(target + count, 0, size - count);
    return count;
}
