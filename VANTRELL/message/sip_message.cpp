// CSipMessage: construction, reading a received text, the "CMD" header and the status.
#include "message/sip_message.h"

#include "message/message_numbers.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>

using message::FormatHexLower;
using message::FormatHexUpper2;
using message::ParseHex;

namespace {

constexpr std::u16string_view kSip = u"SIP";
constexpr std::u16string_view kCmd = u"CMD";
constexpr std::u16string_view kStatus = u"STATUS";

/// Whether a file mode of `document` is open (the cursor then works on the file).
bool FileModeOpen(const CXmlDocument& document) {
    return (document.GetDocumentFlags() &
            (CXmlDocument::kDocFileRead | CXmlDocument::kDocFileWrite)) != 0;
}

/// The document flags under which names compare or values read otherwise than as written.
constexpr unsigned kReadingFlags = CXmlDocument::kDocIgnoreCase | CXmlDocument::kDocTrimWhiteSpace |
                                   CXmlDocument::kDocCollapseWhiteSpace;

/// A zero-terminated name that is looked for among names in the text: measured once, its first
/// two characters kept as one number, so that short names compare at once.
class WantedName {
public:
    explicit WantedName(const char16_t* name)
        : m_name(name), m_length(std::char_traits<char16_t>::length(name)),
          m_key(Key(name, m_length)) {}

    /// Whether the `length` characters at `name` are the wanted name.
    bool Is(const char16_t* name, std::size_t length) const {
        return length == m_length && Key(name, length) == m_key &&
               (length <= 2 ||
                std::char_traits<char16_t>::compare(name + 2, m_name + 2, length - 2) == 0);
    }

private:
    /// The first two characters (a name of one: that character) as one number.
    static std::uint32_t Key(const char16_t* name, std::size_t length) {
        if (length < 2)
            return name[0];
        std::uint32_t key;
        std::memcpy(&key, name, sizeof key);
        return key;
    }

    const char16_t* m_name;
    std::size_t m_length;
    std::uint32_t m_key;
};

/// What the empty message's edits write: "SIP" with its version, in the short form.
constexpr std::u16string_view kEmptyMessage = u"<SIP Version=\"1\"/>\r\n";
/// Its one element, the empty "SIP" before the line break, at the first position.
constexpr int kEmptySipLength = static_cast<int>(kEmptyMessage.size() - 2);
constexpr xml::ComposedElement kEmptyMessageLayout[] = {
    {0, kEmptySipLength, kEmptySipLength, 0, 0, 0}};
constexpr int kEmptyMessageSip = 1;

/// The text that SetCommand(header.opcode, header.extension, 0, header.cabinet) writes into the
/// empty message, and then SetDataByte(dataByte) when there is one, composed in place with the
/// layout of its elements: "SIP" with its version and "CMD" with its four numbers, empty or with
/// "DATA" and "STATUS" 0 in the order the byte adds them.
class HeaderText {
public:
    explicit HeaderText(const CSipMessage::Header& header,
                        std::optional<std::uint8_t> dataByte = std::nullopt) {
        m_sip = Begin(0, 0);
        Append(u"<SIP Version=\"1\">");
        StartTagEnds(m_sip);
        Append(u"\r\n");
        m_command = Begin(m_sip, 0);
        Append(u"<CMD OC=\"");
        Append(FormatHexUpper2(header.opcode).view());
        Append(u"\" OE=\"");
        Append(FormatHexUpper2(header.extension).view());
        Append(u"\" OI=\"00\" CA=\"");
        Append(FormatHexUpper2(header.cabinet).view());
        if (!dataByte) {
            Append(u"\"/>");
            StartTagEnds(m_command);
        } else {
            Append(u"\">");
            StartTagEnds(m_command);
            Append(u"\r\n");
            const int data = Begin(m_command, 0);
            Append(u"<DATA Type=\"BYTE\">");
            StartTagEnds(data);
            Append(FormatHexUpper2(*dataByte).view());
            EndTag(data, u"</DATA>");
            Append(u"\r\n");
            m_status = Begin(m_command, data);
            Append(u"<STATUS>");
            StartTagEnds(m_status);
            Append(u"0");
            EndTag(m_status, u"</STATUS>");
            Append(u"\r\n");
            EndTag(m_command, u"</CMD>");
        }
        Append(u"\r\n");
        EndTag(m_sip, u"</SIP>");
        Append(u"\r\n");
    }
    std::u16string_view view() const { return {m_text, m_length}; }
    std::span<const xml::ComposedElement> layout() const { return {m_elements, m_count}; }
    /// The positions of "SIP", "CMD" and "STATUS" (0 without a byte) in the layout.
    int sip() const { return m_sip; }
    int command() const { return m_command; }
    int status() const { return m_status; }

private:
    /// Starts the layout of an element of `parent` after its child `previous` (0 for the first)
    /// at the end of the text; returns its position.
    int Begin(int parent, int previous) {
        m_elements[m_count++] = {static_cast<int>(m_length), 0, 0, 0, parent, previous};
        return static_cast<int>(m_count);
    }
    /// The start tag of the element at `pos` ends here, and with it the element while it has no
    /// end tag.
    void StartTagEnds(int pos) {
        xml::ComposedElement& element = m_elements[pos - 1];
        element.startTagLength = element.length = static_cast<int>(m_length) - element.start;
    }
    /// Appends the end tag of the element at `pos`, which ends it.
    template <std::size_t N> void EndTag(int pos, const char16_t (&tag)[N]) {
        Append(tag);
        xml::ComposedElement& element = m_elements[pos - 1];
        element.endTagLength = static_cast<int>(N - 1);
        element.length = static_cast<int>(m_length) - element.start;
    }
    // The fixed pieces are copied with their lengths known when compiled, so the copies are a
    // few wide moves; the numbers are short.
    template <std::size_t N> void Append(const char16_t (&piece)[N]) {
        std::memcpy(m_text + m_length, piece, (N - 1) * sizeof(char16_t));
        m_length += N - 1;
    }
    void Append(std::u16string_view number) {
        for (const char16_t c : number)
            m_text[m_length++] = c;
    }

    // The fixed pieces, three numbers of at most eight digits and the byte.
    char16_t m_text[160];
    std::size_t m_length = 0;
    // "SIP", "CMD", and "DATA" and "STATUS" with a byte.
    xml::ComposedElement m_elements[4];
    std::size_t m_count = 0;
    int m_sip = 0;
    int m_command = 0;
    int m_status = 0;
};

} // namespace

// Every constructor sets the text at once, so the document is not set up empty first.
CSipMessage::CSipMessage() : CXmlDocument(TextFollows{}) {
    InitEmptyMessage();
}

CSipMessage::CSipMessage(std::uint32_t opcode, std::uint32_t cabinet)
    : CSipMessage(Header{opcode, 0, cabinet}) {}

CSipMessage::CSipMessage(const Header& header) : CXmlDocument(TextFollows{}) {
    // The empty message followed by SetCommand, written in one step.
    const HeaderText text(header);
    SetComposedText(text.view(), text.layout());
    EnterComposedMessage(text.sip(), text.command(), 0);
}

CSipMessage::CSipMessage(std::uint32_t opcode, std::uint32_t cabinet, std::uint8_t dataByte)
    : CXmlDocument(TextFollows{}) {
    // The header message followed by SetDataByte(dataByte), written in one step; that ends on
    // "STATUS" as the child position.
    const HeaderText text(Header{opcode, 0, cabinet}, dataByte);
    SetComposedText(text.view(), text.layout());
    EnterComposedMessage(text.sip(), text.command(), text.status());
}

CSipMessage::CSipMessage(const char16_t* text) : CXmlDocument(TextFollows{}) {
    // Reading a text replaces the whole document, so the empty message is built only when
    // there is no text.
    if (text != nullptr && *text != u'\0')
        SetMessageText(text);
    else
        InitEmptyMessage();
}

void CSipMessage::InitEmptyMessage() {
    SetComposedText(kEmptyMessage, kEmptyMessageLayout);
    EnterComposedMessage(kEmptyMessageSip, 0, 0);
}

void CSipMessage::EnterComposedMessage(int sip, int command, int child) {
    m_iPosParent = sip;
    m_iPos = command;
    m_iPosChild = child;
    m_nNodeType = command != 0 ? kNodeElement : kNodeNone;
}

bool CSipMessage::FindCommand() {
    ResetPosition();
    if (FileModeOpen(*this)) {
        // The cursor steps of a file mode read the file.
        if (!FindElement(kSip.data()))
            return false;
        EnterElement();
        FindElement(kCmd.data());
        return true;
    }
    // The cursor that finding and entering "SIP" and finding "CMD" leaves.
    const int sip = FindChildNamed(0, kSip);
    if (sip == 0)
        return false;
    m_iPosParent = sip;
    m_iPos = FindChildNamed(sip, kCmd);
    m_nNodeType = m_iPos != 0 ? kNodeElement : kNodeNone;
    return true;
}

bool CSipMessage::SetMessageText(const char16_t* text) {
    const bool wellFormed = SetDocumentText(text);
    const bool hasSip = FindCommand();
    return wellFormed && hasSip;
}

void CSipMessage::EnsureCommand() {
    if (m_iPos == 0)
        AddElementEx(kCmd.data(), nullptr, 0);
}

bool CSipMessage::FindCommandChild(std::u16string_view name) {
    ResetChildPosition();
    // FindChildElement would first move main to any element when main is 0, and fails in a
    // file mode; otherwise it makes the first child of that name the child position.
    if (m_iPos == 0 || FileModeOpen(*this))
        return false;
    m_iPosChild = FindChildNamed(m_iPos, name);
    return m_iPosChild != 0;
}

void CSipMessage::SetCommand(std::uint32_t opcode, std::uint32_t extension, std::uint32_t,
                             std::uint32_t cabinet) {
    if (m_iPos != 0 && m_nNodeType == kNodeElement && !FileModeOpen(*this)) {
        m_iPos = RemoveElementAt(m_iPos);
        m_iPosChild = 0;
        m_nNodeType = m_iPos != 0 ? kNodeElement : kNodeNone;
    }
    const auto oc = FormatHexUpper2(opcode);
    const auto oe = FormatHexUpper2(extension);
    const auto oi = FormatHexUpper2(0);
    const auto ca = FormatHexUpper2(cabinet);
    const AttributeText header[] = {
        {u"OC", oc.view()}, {u"OE", oe.view()}, {u"OI", oi.view()}, {u"CA", ca.view()}};
    if (AddElementWithAttributes(kCmd.data(), nullptr, header, std::size(header), 0))
        return;
    AddElementEx(kCmd.data(), nullptr, 0);
    for (const AttributeText& attribute : header) {
        EnsureCommand();
        SetAttributeAt(m_iPos, attribute.name, attribute.value.data());
    }
}

void CSipMessage::SetCommandValue(const char16_t* name, std::uint32_t value) {
    EnsureCommand();
    SetAttributeAt(m_iPos, name, FormatHexUpper2(value).c_str());
}

bool CSipMessage::KeepHeader() {
    KeptHeader& kept = m_keptHeader;
    if (kept.command == m_iPos && kept.textChanges == TextChanges())
        return kept.listed;
    const std::size_t count = AttributePlacesAt(m_iPos, kept.pairs, KeptHeader::kMaxCount);
    kept.textChanges = TextChanges();
    kept.command = m_iPos;
    kept.listed = count != kNoAttributePlaces;
    kept.count = kept.listed ? count : 0;
    return kept.listed;
}

std::u16string_view CSipMessage::KeptHeaderValue(const char16_t* name) const {
    const KeptHeader& kept = m_keptHeader;
    const char16_t* const text = PlacesText();
    const WantedName wanted(name);
    for (std::size_t i = 0; i < kept.count; ++i) {
        const AttributePlace& pair = kept.pairs[i];
        if (wanted.Is(text + pair.name, pair.nameLength))
            return {text + pair.value, pair.valueLength};
    }
    return {};
}

std::uint32_t CSipMessage::GetCommandValue(const char16_t* name) {
    if (m_iPos == 0)
        return 0;
    // Reading a header reads several attributes of one start tag: they are listed once and
    // kept. Where they cannot be (a file mode, trimming flags, a long tag), the getter reads.
    if (name == nullptr || m_nNodeType != kNodeElement ||
        (GetDocumentFlags() & kReadingFlags) != 0 || !KeepHeader())
        return ParseHex(GetAttributeAt(m_iPos, name));
    const std::uint32_t value = ParseHex(KeptHeaderValue(name));
#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
    // The kept pairs read what the getter reads.
    if (value != ParseHex(GetAttributeAt(m_iPos, name)))
        std::abort();
#endif
    return value;
}

void CSipMessage::SetStatus(int status) {
    EnsureCommand();
    const auto text = FormatHexLower(static_cast<std::uint32_t>(status));
    if (FindCommandChild(kStatus))
        SetDataAt(m_iPosChild, text.c_str());
    else
        AddElementEx(kStatus.data(), text.c_str(), kAddAsChild);
}

int CSipMessage::GetStatus() {
    if (!FindCommandChild(kStatus))
        return kStatusMissing;
    if (const auto text = DataViewAt(m_iPosChild))
        return static_cast<int>(ParseHex(*text));
    return static_cast<int>(ParseHex(GetChildData()));
}
