// CSipMessage: one message between the host and the module, an XML document built on
// CXmlDocument with the root "SIP", one command element "CMD" and its "STATUS" and "DATA".
//
// Between operations the cursor stands on the message: the parent position is "SIP" and the main
// position is "CMD" (0 while the message has no "CMD"). Header numbers ("OC", "OE", "OI", "CA")
// are written as "%02X", the status in lower-case hexadecimal, and every number is read back as
// strtoul reads base 16. Writing to a message without "CMD" creates one first; reading from it
// yields 0, or 19 for the status. The text to hand to the host is GetDocumentText().
#pragma once

#include "xml/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CSipMessage : public CXmlDocument {
public:
    /// The status that GetStatus reports for a message without "STATUS" (also "request being
    /// handled").
    static constexpr int kStatusMissing = 19;

    /// An empty message: the single element <SIP Version="1"/>, no "CMD" yet.
    CSipMessage();
    /// An empty message with the header of `opcode`: OE and OI 0, "CA" `cabinet`.
    CSipMessage(std::uint32_t opcode, std::uint32_t cabinet);
    /// The header of a message that this system creates ("OI" is always 0).
    struct Header {
        std::uint32_t opcode;
        std::uint32_t extension;
        std::uint32_t cabinet;
    };
    /// The empty message followed by SetCommand(opcode, extension, 0, cabinet).
    explicit CSipMessage(const Header& header);
    /// The message with the header of `opcode` and `cabinet` followed by SetDataByte(dataByte).
    CSipMessage(std::uint32_t opcode, std::uint32_t cabinet, std::uint8_t dataByte);
    /// A message read from `text` (SetMessageText); null or "" gives the empty message.
    explicit CSipMessage(const char16_t* text);

    /// Replaces the message by `text` and finds its "SIP" and "CMD". True when the text is
    /// well-formed and has a root "SIP". A malformed text still leaves whatever "SIP" and "CMD"
    /// the parser found under the cursor; "CMD" is looked for only inside "SIP".
    bool SetMessageText(const char16_t* text);

    // -----------------------------------------------------------------------------------------
    // Header and status
    // -----------------------------------------------------------------------------------------

    /// Replaces "CMD" (with its "STATUS" and "DATA") by a new empty one carrying "OC", "OE",
    /// "OI" and "CA" in this order. The object id is always written as 0, as the host expects
    /// of this module; the argument is kept for the message layout.
    void SetCommand(std::uint32_t opcode, std::uint32_t extension, std::uint32_t objectId,
                    std::uint32_t cabinet);
    /// Sets attribute `name` of "CMD" to `value` as "%02X" (a 32-bit value written unsigned).
    void SetCommandValue(const char16_t* name, std::uint32_t value);
    /// Attribute `name` of "CMD" read as a hexadecimal number; 0 without "CMD" or attribute.
    std::uint32_t GetCommandValue(const char16_t* name);
    /// Writes `status` into "STATUS" (added as the last child of "CMD" when missing).
    void SetStatus(int status);
    /// The "STATUS" content read as a hexadecimal number; kStatusMissing without it.
    int GetStatus();

    // -----------------------------------------------------------------------------------------
    // Typed data: the "DATA" child of "CMD", its text and its "Type"
    // -----------------------------------------------------------------------------------------

    /// Writes one byte: "DATA" with the byte as "%02X" and "Type" "BYTE" (replacing an
    /// existing value), then status 0.
    void SetDataByte(std::uint8_t value);
    /// Answers with one byte: the text, index and cursor that SetStatus with any status followed
    /// by SetDataByte(value) leave ("STATUS" with 0 before "DATA" when "STATUS" was missing),
    /// without writing that first status.
    void SetAnswerByte(std::uint8_t value);
    /// The unescaped text of "DATA" and its "Type" ("" when absent); false without "DATA".
    bool GetDataText(std::u16string& text, std::u16string& type);
    /// The value's length in bytes by its "Type"; 0 without "DATA". For "TEXT" it counts
    /// characters + 1 and for an odd "BINARY" digit count it is rounded down, so it can differ
    /// from the number of decoded bytes: copy decoded bytes with CopyDataBytes.
    std::uint32_t GetDataLength();
    /// The value's first byte ("BYTE": the number's low 8 bits); 0 without "DATA" or bytes.
    std::uint8_t GetDataByte();

    /// Appends the bytes that `text` of type `type` encodes to `bytes` (which is not emptied).
    /// Unknown types (compared exactly) and "BASE64" give no bytes. A "QWORD" always gives
    /// eight bytes: digit pairs missing from a short text read as 0.
    static void DecodeData(std::vector<std::uint8_t>& bytes, std::u16string_view text,
                           std::u16string_view type);

    /// Decodes the message's value into DataBytes (emptied first); false without "DATA".
    bool ReadDataBytes();
    /// Decodes the value (ReadDataBytes) and copies min(`size`, decoded bytes) of it into
    /// `block`, zero-filling the rest of the block. Returns the number of bytes copied. This is
    /// the safe way to fill a block of GetDataLength() bytes.
    std::size_t CopyDataBytes(void* block, std::size_t size);
    /// The bytes of the last ReadDataBytes (empty before the first).
    const std::vector<std::uint8_t>& DataBytes() const { return m_dataBytes; }

private:
    /// The bytes of the last ReadDataBytes.
    std::vector<std::uint8_t> m_dataBytes;

    /// Builds <SIP Version="1"/> in the empty document and stands the cursor on it.
    void InitEmptyMessage();
    /// Stands the cursor on a message composed by a constructor: parent "SIP" at `sip`, main its
    /// "CMD" at `command` (0: none), child `child` (0: none), as the edits that the composed
    /// text stands for leave it.
    void EnterComposedMessage(int sip, int command, int child);
    /// Resets the cursor, finds the root "SIP", enters it and finds "CMD". False without "SIP".
    bool FindCommand();
    /// Adds an empty "CMD" under "SIP" when the message has none.
    void EnsureCommand();
    /// SetDataByte without the status: "DATA" with the byte and "Type" "BYTE".
    void WriteDataByte(std::uint8_t value);
    /// Resets the child position and finds the first child `name` of "CMD" (a plain name).
    bool FindCommandChild(std::u16string_view name);
    /// Hands the "DATA" text and "Type" as GetDataText reads them to `use(text, type)`, views
    /// into the document text where they need no unescaping, else into unescaped copies that
    /// live through the call, and returns what it returns; `without` when there is no "DATA".
    template <class Result, class Use> Result UseDataViews(Result without, Use&& use);

    /// The attributes of "CMD" as one reading of its start tag listed them, kept while the text
    /// is unchanged: reading a header reads several of them.
    struct KeptHeader {
        /// Only the fields that say what is kept are set: the pairs are filled before they are
        /// read.
        KeptHeader() {}
        static constexpr std::size_t kMaxCount = 8;
        /// The text's change count and the "CMD" position when listed; position 0: never.
        std::uint64_t textChanges = 0;
        int command = 0;
        /// Whether the tag could be listed (AttributePlacesAt, at most kMaxCount pairs).
        bool listed = false;
        std::size_t count = 0;
        AttributePlace pairs[kMaxCount];
    };
    KeptHeader m_keptHeader;
    /// Whether the attributes of "CMD" (m_iPos, not 0) are kept, listing them first when the
    /// text or the position has changed since; false when only the getters can read them.
    bool KeepHeader();
    /// The kept value of the first attribute `name` of "CMD", "" when it has none (after
    /// KeepHeader has kept them).
    std::u16string_view KeptHeaderValue(const char16_t* name) const;
};
