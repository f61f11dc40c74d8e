// CSipMessage typed data: writing a byte value and reading a value's length and bytes by its
// "Type".
#include "message/message_numbers.h"
#include "message/sip_message.h"
#include "message/utf8.h"

#include <algorithm>
#include <cstring>
#include <string>

using message::FormatHexUpper2;
using message::ParseHex;

namespace {

constexpr std::u16string_view kData = u"DATA";
constexpr const char16_t* kType = u"Type";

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

bool CSipMessage::ReadDataViews(DataViews& views) {
    if (!FindCommandChild(kData))
        return false;
    if (const auto view = DataViewAt(m_iPosChild))
        views.text = *view;
    else
        views.text = m_dataTextCopy = GetChildData();
    if (const auto view = AttributeViewAt(m_iPosChild, kType))
        views.type = *view;
    else
        views.type = m_dataTypeCopy = GetChildAttribute(kType);
    return true;
}

std::uint32_t CSipMessage::GetDataLength() {
    DataViews views;
    if (!ReadDataViews(views))
        return 0;
    return DataLength(views.text, views.type);
}

std::uint8_t CSipMessage::GetDataByte() {
    DataViews views;
    if (!ReadDataViews(views))
        return 0;
    if (views.type == kByte)
        return HexByte(views.text);
    std::vector<std::uint8_t> bytes;
    DecodeData(bytes, views.text, views.type);
    return bytes.empty() ? 0 : bytes.front();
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
        message::AppendUtf8(utf8, text);
        // A text that already ends in a 0 character gets no second terminator.
        if (utf8.empty() || utf8.back() != '\0')
            utf8 += '\0';
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    }
}

bool CSipMessage::ReadDataBytes() {
    m_dataBytes.clear();
    DataViews views;
    if (!ReadDataViews(views))
        return false;
    DecodeData(m_dataBytes, views.text, views.type);
    return true;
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
