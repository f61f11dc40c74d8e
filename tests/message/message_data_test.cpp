// CSipMessage typed data: the length and bytes of every "Type", writing a byte, and copying
// decoded bytes into a block of the announced length.
#include "message/sip_message.h"
#include "xml/xml_index_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// An answer whose "DATA" has `type` (none when null) and the (already escaped) `text`.
std::u16string MessageWithData(const char16_t* type, const std::u16string& text) {
    // A null type leaves the attribute out altogether; an empty string would write an attribute
    // with an empty value.
    std::u16string data = type ? u"<DATA Type='" + std::u16string(type) + u"'>" : u"<DATA>";
    return u"<SIP Version='1'><CMD OC='E002' OE='0401' OI='0' CA='1'><STATUS>0</STATUS>" + data +
           text + u"</DATA></CMD></SIP>";
}

// The announced length and the decoded bytes are separate fields because they can disagree. The
// row with two characters outside ASCII announces 2 + 1 = 3 but decodes to six bytes, the
// terminator included.
struct DataRow {
    const char* name;
    const char16_t* type;
    std::u16string text;
    // For "TEXT" this is the number of UTF-16 units after unescaping plus 1, so a surrogate pair
    // gives 2 + 1 = 3. For "BINARY" and "BASE64" it is the number of characters divided by two and
    // rounded down, so 0A0B0 gives 2.
    std::uint32_t length;
    Bytes bytes;
};

// Numbers are read as hex and written from the low byte up, which is why 1FF as a "BYTE" leaves
// FF. A "QWORD" is not read as one number: it is cut into two-digit pieces at fixed offsets, taken
// from offset 14 down to 0. With 1234 the pieces at offsets 14 to 4 are empty and give 0, then
// offset 2 gives 34 and offset 0 gives 12. A short value is therefore not padded on the left.
// "BINARY" takes its pieces in order, and a lone last digit still makes a byte.
const DataRow kDataRows[] = {
    {"byte", u"BYTE", u"1A", 1, {0x1A}},
    {"byte keeps the low 8 bits", u"BYTE", u"1FF", 1, {0xFF}},
    {"byte without digits", u"BYTE", u"", 1, {0x00}},
    {"word little-endian", u"WORD", u"1234", 2, {0x34, 0x12}},
    {"word keeps the low 16 bits", u"WORD", u"ABCDEF", 2, {0xEF, 0xCD}},
    {"dword little-endian", u"DWORD", u"12345678", 4, {0x78, 0x56, 0x34, 0x12}},
    {"dword minus one", u"DWORD", u"-1", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"qword pairs from the last to the first",
     u"QWORD",
     u"0123456789ABCDEF",
     8,
     {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    {"qword of 14 digits: the piece at the end is empty",
     u"QWORD",
     u"0123456789ABCD",
     8,
     {0x00, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    {"qword of 15 digits: the last piece is one digit",
     u"QWORD",
     u"0123456789ABCDE",
     8,
     {0x0E, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    {"short qword: missing pieces are 0",
     u"QWORD",
     u"1234",
     8,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12}},
    {"odd short qword", u"QWORD", u"123", 8, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x12}},
    {"empty qword", u"QWORD", u"", 8, Bytes(8, 0x00)},
    {"binary in order", u"BINARY", u"0A0B0C", 3, {0x0A, 0x0B, 0x0C}},
    {"binary with an odd final digit", u"BINARY", u"0A0B0", 2, {0x0A, 0x0B, 0x00}},
    {"binary non-digits end each piece", u"BINARY", u"zz1g", 2, {0x00, 0x01}},
    {"empty binary", u"BINARY", u"", 0, {}},
    {"tone sequence block",
     u"BINARY",
     u"E80300006400000032000000",
     12,
     {0xE8, 0x03, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00}},
    {"base64 has a length but no bytes", u"BASE64", u"QUJD", 2, {}},
    {"text gets a terminator", u"TEXT", u"ab", 3, {'a', 'b', 0x00}},
    {"empty text is one 0 byte", u"TEXT", u"", 1, {0x00}},
    {"text is unescaped", u"TEXT", u"a&lt;b", 4, {'a', '<', 'b', 0x00}},
    {"text outside ASCII is UTF-8",
     u"TEXT",
     u"\u00E9\u20AC",
     3,
     {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x00}},
    {"text with a surrogate pair", u"TEXT", u"\xD83D\xDE00", 3, {0xF0, 0x9F, 0x98, 0x80, 0x00}},
    {"type in small letters is unknown", u"byte", u"01", 0, {}},
    {"unknown type", u"FLOAT", u"1.5", 0, {}},
    {"no type attribute", nullptr, u"01", 0, {}},
};

TEST(MessageData, EveryTypeHasItsLengthAndBytes) {
    for (const DataRow& row : kDataRows) {
        const std::u16string text = MessageWithData(row.type, row.text);
        CSipMessage message(text.c_str());
        // The length is asked for before anything is decoded, so it has to come from the text and
        // the type alone.
        EXPECT_EQ(message.GetDataLength(), row.length) << row.name;
        // Success means that there is a "DATA" element, not that it gave bytes: the rows with an
        // unknown type succeed with an empty result.
        EXPECT_TRUE(message.ReadDataBytes()) << row.name;
        EXPECT_EQ(message.DataBytes(), row.bytes) << row.name;
        EXPECT_EQ(message.GetDataByte(), row.bytes.empty() ? 0 : row.bytes.front()) << row.name;
    }
}

TEST(MessageData, DataTextIsTheUnescapedContentAndItsType) {
    CSipMessage message(MessageWithData(u"TEXT", u"x&amp;y").c_str());
    std::u16string text, type;
    ASSERT_TRUE(message.GetDataText(text, type));
    EXPECT_EQ(text, u"x&y");
    EXPECT_EQ(type, u"TEXT");

    CSipMessage untyped(MessageWithData(nullptr, u"01").c_str());
    // Both strings still hold the first message's values here, so a missing attribute has to clear
    // the type instead of leaving TEXT in it.
    ASSERT_TRUE(untyped.GetDataText(text, type));
    EXPECT_EQ(text, u"01");
    EXPECT_EQ(type, u"");
}

TEST(MessageData, TypeReadsAlikeHoweverTheStartTagIsWritten) {
    struct TagRow {
        const char* name;
        const char16_t* startTag;
        std::uint32_t length;
        std::uint8_t byte;
    };
    // An unknown or empty type gives length 0, so the length shows whether the attribute was
    // recognised. In the row with two types, length 2 shows that WORD won; its first byte is 2 as
    // well, because 02 is stored as 02 00.
    const TagRow rows[] = {
        {"double quotes", u"<DATA Type=\"BYTE\">", 1, 2},
        {"single quotes", u"<DATA Type='BYTE'>", 1, 2},
        {"two spaces before the name", u"<DATA  Type=\"BYTE\">", 1, 2},
        {"a line break before the name", u"<DATA\r\nType=\"BYTE\">", 1, 2},
        {"after another attribute", u"<DATA x=\"1\" Type=\"BYTE\">", 1, 2},
        {"spaces around the equals sign", u"<DATA Type = \"BYTE\">", 1, 2},
        {"escaped value", u"<DATA Type=\"BY&#x54;E\">", 1, 2},
        {"the first of a repeated attribute", u"<DATA Type=\"WORD\" Type=\"BYTE\">", 2, 2},
        {"a longer name that begins with it", u"<DATA Typex=\"BYTE\">", 0, 0},
        {"empty value", u"<DATA Type=\"\">", 0, 0},
        {"unquoted value", u"<DATA Type=BYTE>", 1, 2},
    };
    for (const TagRow& row : rows) {
        const std::u16string text =
            u"<SIP><CMD OC=\"2322\">" + std::u16string(row.startTag) + u"02</DATA></CMD></SIP>";
        CSipMessage message(text.c_str());
        EXPECT_EQ(message.GetDataLength(), row.length) << row.name;
        EXPECT_EQ(message.GetDataByte(), row.byte) << row.name;
    }
}

TEST(MessageData, MessageWithoutDataReadsAsNothing) {
    // The three texts have no "DATA" inside "CMD", a "DATA" beside the place where "CMD" would be,
    // and nothing at all.
    for (const char16_t* text : {u"<SIP><CMD OC='1'><STATUS>0</STATUS></CMD></SIP>",
                                 u"<SIP><DATA Type='BYTE'>01</DATA></SIP>", u""}) {
        // The message first holds two decoded bytes, so that leftovers of the old data would show
        // in the checks below.
        CSipMessage message(MessageWithData(u"WORD", u"0102").c_str());
        ASSERT_TRUE(message.ReadDataBytes());
        message.SetMessageText(text);
        std::u16string data = u"old", type = u"old";
        EXPECT_FALSE(message.GetDataText(data, type));
        EXPECT_EQ(message.GetDataLength(), 0u);
        EXPECT_EQ(message.GetDataByte(), 0);
        // A failed read must also empty the byte vector, or a caller that ignores the result would
        // get the previous message's data.
        EXPECT_FALSE(message.ReadDataBytes());
        EXPECT_TRUE(message.DataBytes().empty());
    }
}

TEST(MessageData, DecodeDataAppends) {
    Bytes bytes = {0x99};
    CSipMessage::DecodeData(bytes, u"1234", u"WORD");
    CSipMessage::DecodeData(bytes, u"", u"TEXT");
    // The second empty text adds a zero of its own although the vector already ends in one: what
    // counts is the text being decoded, not the bytes in front of it.
    CSipMessage::DecodeData(bytes, u"", u"TEXT");
    EXPECT_EQ(bytes, (Bytes{0x99, 0x34, 0x12, 0x00, 0x00}));
}

TEST(MessageData, TextEndingInAZeroCharacterGetsNoSecondTerminator) {
    Bytes bytes;
    // The length is passed because a string built from the pointer alone would stop at the zero
    // character and hold just the a.
    CSipMessage::DecodeData(bytes, std::u16string(u"a\0", 2), u"TEXT");
    EXPECT_EQ(bytes, (Bytes{'a', 0x00}));
}

TEST(MessageData, ReadDataBytesReplacesTheOldBytes) {
    CSipMessage message(MessageWithData(u"DWORD", u"07070707").c_str());
    ASSERT_TRUE(message.ReadDataBytes());
    message.SetMessageText(MessageWithData(u"WORD", u"0102").c_str());
    EXPECT_TRUE(message.ReadDataBytes());
    // Four bytes of 07 were decoded before. Two bytes remain, so the vector is cleared first,
    // unlike with DecodeData, which appends.
    EXPECT_EQ(message.DataBytes(), (Bytes{0x02, 0x01}));
}

TEST(MessageData, SetDataByteOnAMessageBeingHandled) {
    CSipMessage message(0x2240, 1);
    message.SetStatus(19);
    message.SetDataByte(1);
    // Writing the data byte also sets the status to 0, so the 19 written before it is gone. A
    // status other than 0 has to be set after the data.
    EXPECT_EQ(message.GetStatus(), 0);
    EXPECT_EQ(message.GetDataLength(), 1u);
    EXPECT_EQ(message.GetDataByte(), 1);
    std::u16string text, type;
    ASSERT_TRUE(message.GetDataText(text, type));
    // The byte is stored as two hex digits, with a leading zero where needed.
    EXPECT_EQ(text, u"01");
    EXPECT_EQ(type, u"BYTE");
}

// An answer written at once leaves what the status written first and the byte after it leave.
TEST(MessageData, AnswerByteIsTheStatusFollowedByTheDataByte) {
    // The rows differ in what is already there: no command, a command without children, one child
    // or both, both in the opposite order, and a text without "SIP". Each makes the write start
    // from another place.
    const struct {
        const char* name;
        const char16_t* text; // null: the empty message
    } rows[] = {
        {"empty message", nullptr},
        {"request", u"<SIP Version='1'><CMD OC='2240' OE='0' OI='0' CA='3'/></SIP>"},
        {"request with a status", u"<SIP><CMD OC='2240'><STATUS>5</STATUS></CMD></SIP>"},
        {"request with data", u"<SIP><CMD OC='2240'><DATA Type='TEXT'>x</DATA></CMD></SIP>"},
        {"data before the status",
         u"<SIP><CMD OC='2240'><DATA>1</DATA>\r\n<STATUS>5</STATUS></CMD></SIP>"},
        {"no SIP", u"<A/>"},
    };
    for (const auto& row : rows) {
        CSipMessage stepwise(row.text);
        CSipMessage atOnce(row.text);
        // The status goes first because this fixes the order of new elements, "STATUS" before
        // "DATA". Its value 19 does not last, as the data byte resets it to 0.
        stepwise.SetStatus(19);
        stepwise.SetDataByte(0x2A);
        atOnce.SetAnswerByte(0x2A);
        EXPECT_EQ(atOnce.GetDocumentText(), stepwise.GetDocumentText()) << row.name;
        // Equal text is not enough. Later calls start from the cursor, so writing at once must
        // leave it where the two steps do.
        EXPECT_EQ(atOnce.GetParentPosition(), stepwise.GetParentPosition()) << row.name;
        EXPECT_EQ(atOnce.GetMainPosition(), stepwise.GetMainPosition()) << row.name;
        EXPECT_EQ(atOnce.GetChildPosition(), stepwise.GetChildPosition()) << row.name;
        EXPECT_EQ(atOnce.GetNodeType(), stepwise.GetNodeType()) << row.name;
        std::string why;
        // The comparisons above would pass if both ways left the same wrong index, so the index is
        // also checked by itself.
        EXPECT_TRUE(xml::CheckElementIndex(atOnce, &why)) << row.name << ": " << why;
    }
}

TEST(MessageData, SetDataByteRewritesAnotherType) {
    CSipMessage message(MessageWithData(u"TEXT", u"hello").c_str());
    message.SetDataByte(0x7F);
    EXPECT_EQ(message.GetDataLength(), 1u);
    EXPECT_EQ(message.GetDataByte(), 0x7F);
    // The element is replaced where it stood, without added line breaks. The new attribute has
    // double quotes while the untouched parts keep their single ones.
    EXPECT_EQ(message.GetDocumentText(),
              u"<SIP Version='1'><CMD OC='E002' OE='0401' OI='0' CA='1'><STATUS>0</STATUS>"
              u"<DATA Type=\"BYTE\">7F</DATA></CMD></SIP>");
}

/// A block of `size` bytes followed by guard bytes that a copy must never touch.
struct GuardedBlock {
    static constexpr std::uint8_t kGuard = 0xA5;
    // Inside the initializers, size means the parameter. The content starts as guard bytes too, so
    // a zero found there later was written by the copy. The parentheses matter: braces would ask
    // for a vector of two elements.
    explicit GuardedBlock(std::size_t size) : size(size), bytes(size + 16, kGuard) {}
    bool GuardIntact() const {
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard)
                return false;
        return true;
    }
    Bytes Content() const { return Bytes(bytes.begin(), bytes.begin() + size); }
    // The length that is given to the copy; the vector itself is 16 bytes longer.
    std::size_t size;
    Bytes bytes;
};

TEST(MessageData, CopyIntoABlockOfTheAnnouncedLengthNeverWritesPastIt) {
    struct Row {
        const char* name;
        const char16_t* type;
        std::u16string text;
        // The number of decoded bytes that were copied, without the zeros that fill the rest.
        std::size_t copied;
        Bytes content;
    };
    // Two characters of two bytes each announce 2 + 1 = 3 but decode to five bytes with the
    // terminator. The copy stops after three, in the middle of the second character and without a
    // terminator, so a reader of such a block cannot count on a closing zero.
    const Row rows[] = {
        {"text outside ASCII decodes to more bytes than its length",
         u"TEXT",
         u"\u00E9\u00E9",
         3,
         {0xC3, 0xA9, 0xC3}},
        {"odd binary decodes to one byte more", u"BINARY", u"0A0B0", 2, {0x0A, 0x0B}},
        {"base64 decodes to nothing: the block is zeroed", u"BASE64", u"QUJD", 0, {0, 0}},
        {"exact fit", u"DWORD", u"12345678", 4, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Row& row : rows) {
        CSipMessage message(MessageWithData(row.type, row.text).c_str());
        // The block gets exactly the announced length, so whatever decodes to more must be cut.
        GuardedBlock block(message.GetDataLength());
        // The copy is made without a call of ReadDataBytes before it, so it has to decode for
        // itself.
        EXPECT_EQ(message.CopyDataBytes(block.bytes.data(), block.size), row.copied) << row.name;
        EXPECT_EQ(block.Content(), row.content) << row.name;
        EXPECT_TRUE(block.GuardIntact()) << row.name;
    }
}

TEST(MessageData, CopyIntoALargerBlockZeroFillsTheRest) {
    CSipMessage message(MessageWithData(u"WORD", u"1234").c_str());
    GuardedBlock block(8);
    block.bytes.assign(block.bytes.size(), GuardedBlock::kGuard);
    // The result is 2, the bytes that came from the message, though all 8 bytes of the block are
    // written.
    EXPECT_EQ(message.CopyDataBytes(block.bytes.data(), block.size), 2u);
    EXPECT_EQ(block.Content(), (Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(block.GuardIntact());

    CSipMessage empty;
    GuardedBlock none(4);
    // Without a "DATA" element the block is still zeroed, so a caller does not read what was in
    // its memory before.
    EXPECT_EQ(empty.CopyDataBytes(none.bytes.data(), none.size), 0u);
    EXPECT_EQ(none.Content(), Bytes(4, 0));
    // A null block is accepted together with size 0.
    EXPECT_EQ(empty.CopyDataBytes(nullptr, 0), 0u);
}

} // namespace
