// CSipMessage: the texts of the messages this module builds, character for character, and
// reading the host's messages.
#include "message/sip_message.h"
#include "xml/xml_index_check.h"
#include "xml/xml_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

namespace {

std::string Utf8(const std::u16string& text) {
    // Each UTF-16 unit is cut down to one char, which is right for ASCII alone. A text with other
    // characters would need a real conversion before it is compared through this function.
    return std::string(text.begin(), text.end());
}

/// The message text, shown as narrow text in failures (all texts here are ASCII).
std::string Text(const CSipMessage& message) {
    return Utf8(message.GetDocumentText());
}

TEST(SipMessage, EmptyMessageIsTheSipElementAlone) {
    CSipMessage message;
    EXPECT_EQ(Text(message), "<SIP Version=\"1\"/>\r\n");
    // The cursor stands inside "SIP" with no element selected: the parent is set, and the main
    // position stays 0 until there is a "CMD".
    EXPECT_EQ(message.GetMainPosition(), 0);
    EXPECT_NE(message.GetParentPosition(), 0);
    // A missing status reads as 19, not as 0, so a message without one does not look like a
    // success.
    EXPECT_EQ(message.GetStatus(), 19);
    for (const char16_t* name : {u"OC", u"OE", u"OI", u"CA"})
        EXPECT_EQ(message.GetCommandValue(name), 0u);
}

TEST(SipMessage, EmptyOrNullTextGivesTheEmptyMessage) {
    EXPECT_EQ(Text(CSipMessage(u"")), "<SIP Version=\"1\"/>\r\n");
    // The cast names the constructor that takes a text, so the choice is not left to overload
    // resolution on a bare nullptr.
    EXPECT_EQ(Text(CSipMessage(static_cast<const char16_t*>(nullptr))), "<SIP Version=\"1\"/>\r\n");
}

/// One message as this module builds it, and its text.
struct BuiltMessage {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*build)(CSipMessage&);
    const char* text;
};

// The numbers of "CMD" are written as hex in capitals with at least two digits: 0x400 gives 400,
// 12 gives 0C and 0 gives 00. The status is written in small letters without padding, so 255 gives
// ff and -1 gives its 32 bits as ffffffff. A new element is followed by a line break, and an
// element without children is closed in its own tag until it gets a child. The texts are compared
// exactly, so a change of any of these rules shows here.
const BuiltMessage kBuiltMessages[] = {
    {"configuration request", [](CSipMessage& m) { m.SetCommand(0xE001, 0x0400, 0, 1); },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"E001\" OE=\"400\" OI=\"00\" CA=\"01\"/>\r\n"
     "</SIP>\r\n"},
    {"status query for cabinet 12", [](CSipMessage& m) { m.SetCommand(0x230F, 0, 0, 12); },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"230F\" OE=\"00\" OI=\"00\" CA=\"0C\"/>\r\n"
     "</SIP>\r\n"},
    {"command with status",
     [](CSipMessage& m) {
         m.SetCommand(0x2322, 0, 0, 1);
         // The first child makes "CMD" change from a self-closing tag to a start tag and an end
         // tag.
         m.SetStatus(0);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2322\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
     "<STATUS>0</STATUS>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"status on an empty message creates a bare command", [](CSipMessage& m) { m.SetStatus(0); },
     "<SIP Version=\"1\">\r\n"
     "<CMD>\r\n"
     "<STATUS>0</STATUS>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"status set twice keeps one status",
     [](CSipMessage& m) {
         m.SetCommand(0x2241, 0, 0, 1);
         m.SetStatus(19);
         // The second call rewrites the element of the first, so 19 leaves no trace.
         m.SetStatus(255);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2241\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
     "<STATUS>ff</STATUS>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"negative status is written unsigned", [](CSipMessage& m) { m.SetStatus(-1); },
     "<SIP Version=\"1\">\r\n"
     "<CMD>\r\n"
     "<STATUS>ffffffff</STATUS>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"alert-added notification",
     [](CSipMessage& m) {
         m.SetCommand(0x2240, 0, 0, 1);
         // No status exists yet, so the data is written first and the status 0 is added behind it.
         m.SetDataByte(1);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
     "<DATA Type=\"BYTE\">01</DATA>\r\n"
     "<STATUS>0</STATUS>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"data byte replaced keeps one data element",
     [](CSipMessage& m) {
         m.SetCommand(0x2241, 0, 0, 1);
         m.SetDataByte(1);
         m.SetStatus(255);
         // Both elements exist by now and are rewritten in place. The status 255 set just before
         // becomes 0 again.
         m.SetDataByte(0xAB);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2241\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
     "<DATA Type=\"BYTE\">AB</DATA>\r\n"
     "<STATUS>0</STATUS>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"data byte after the status",
     [](CSipMessage& m) {
         m.SetCommand(0x2240, 0, 0, 1);
         m.SetStatus(19);
         // Here the status exists before the data, so it keeps its place and "DATA" follows it,
         // the opposite order of a message that had no status.
         m.SetDataByte(0);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
     "<STATUS>0</STATUS>\r\n"
     "<DATA Type=\"BYTE\">00</DATA>\r\n"
     "</CMD>\r\n"
     "</SIP>\r\n"},
    {"new command replaces the old one with its status and data",
     [](CSipMessage& m) {
         m.SetCommand(0x2322, 0x10, 0, 1);
         m.SetStatus(0);
         m.SetDataByte(2);
         // The whole old "CMD" goes, so the status and data written above must not show up under
         // the new command.
         m.SetCommand(0x2241, 0, 0, 2);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2241\" OE=\"00\" OI=\"00\" CA=\"02\"/>\r\n"
     "</SIP>\r\n"},
    {"cabinet -1 is eight F digits",
     [](CSipMessage& m) { m.SetCommand(0x2240, 0, 0, static_cast<std::uint32_t>(-1)); },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"FFFFFFFF\"/>\r\n"
     "</SIP>\r\n"},
    {"object id is always written as 0", [](CSipMessage& m) { m.SetCommand(0x2240, 0, 0x55, 1); },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"01\"/>\r\n"
     "</SIP>\r\n"},
    {"command value on an empty message creates the command",
     [](CSipMessage& m) { m.SetCommandValue(u"MID", 0x1234); },
     "<SIP Version=\"1\">\r\n"
     "<CMD MID=\"1234\"/>\r\n"
     "</SIP>\r\n"},
    {"command value replaces an existing value",
     [](CSipMessage& m) {
         m.SetCommand(0x2240, 0, 0, 1);
         // One value changes; the other attributes keep their order and their text.
         m.SetCommandValue(u"OE", 0x401);
     },
     "<SIP Version=\"1\">\r\n"
     "<CMD OC=\"2240\" OE=\"401\" OI=\"00\" CA=\"01\"/>\r\n"
     "</SIP>\r\n"},
};

TEST(SipMessage, BuiltMessagesHaveTheirExactText) {
    for (const BuiltMessage& row : kBuiltMessages) {
        CSipMessage message;
        row.build(message);
        EXPECT_EQ(Text(message), row.text) << row.name;
        std::string why;
        // The exact text does not prove that the element index still matches it, so the index is
        // checked against the text after the edits.
        EXPECT_TRUE(xml::CheckElementIndex(message, &why)) << row.name << ": " << why;
    }
}

TEST(SipMessage, HeaderConstructorSetsTheCommand) {
    // The short form takes the opcode and the cabinet; the other two numbers are written as 00.
    CSipMessage message(0x2240, 7);
    EXPECT_EQ(Text(message), "<SIP Version=\"1\">\r\n"
                             "<CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"07\"/>\r\n"
                             "</SIP>\r\n");
}

/// The document, index and cursor that the constructors' edits leave: "SIP" with its version
/// entered, and with a header, "CMD" added and its four numbers set.
struct EditedMessage : CXmlDocument {
    // With an opcode, a cabinet must be given as well, since both are written below. The values
    // come as finished text, so this side does not depend on the number formatting of the class
    // under test.
    explicit EditedMessage(const char16_t* opcode = nullptr, const char16_t* cabinet = nullptr) {
        AddElementEx(u"SIP", nullptr, 0);
        SetAttributeAt(GetMainPosition(), u"Version", u"1");
        // After the attribute is set, "SIP" is found again from the start and entered, so that the
        // next element is added inside it. Without entering it, "CMD" would not become its child.
        ResetPosition();
        FindElement(u"SIP");
        EnterElement();
        // This leaves the cursor inside "SIP" with nothing selected, the state of the empty
        // message.
        if (opcode == nullptr)
            return;
        AddElementEx(u"CMD", nullptr, 0);
        // The order of the pairs is the order of the attributes in the text. The first pair spells
        // out its type because the braces after it take their type from it.
        for (const auto& [name, value] :
             {std::pair{u"OC", opcode}, {u"OE", u"00"}, {u"OI", u"00"}, {u"CA", cabinet}})
            SetAttributeAt(GetMainPosition(), name, value);
    }
};

// Equal text alone would let a constructor leave a different cursor, other flags or another index,
// and later edits would then go wrong in ways that a text comparison does not show.
void ExpectSameDocument(const CXmlDocument& built, const CXmlDocument& edited) {
    EXPECT_EQ(Utf8(built.GetDocumentText()), Utf8(edited.GetDocumentText()));
    EXPECT_EQ(built.GetDocumentFlags(), edited.GetDocumentFlags());
    EXPECT_EQ(built.GetParentPosition(), edited.GetParentPosition());
    EXPECT_EQ(built.GetMainPosition(), edited.GetMainPosition());
    EXPECT_EQ(built.GetChildPosition(), edited.GetChildPosition());
    EXPECT_EQ(built.GetNodeType(), edited.GetNodeType());
    xmltest::ExpectSameRecords(built, edited);
}

TEST(SipMessage, ConstructorsLeaveWhatTheirEditsLeave) {
    ExpectSameDocument(CSipMessage(), EditedMessage());
    // The cabinet 12 is C in hex and gets a leading zero.
    ExpectSameDocument(CSipMessage(0x230F, 12), EditedMessage(u"230F", u"0C"));
    ExpectSameDocument(CSipMessage(0xFFFFFFFF, 0xFFFFFFFF),
                       EditedMessage(u"FFFFFFFF", u"FFFFFFFF"));
    // The extensions cover a padded value, one of three digits and one of all eight, since the
    // length of the number moves everything behind it in the text.
    for (const std::uint32_t extension : {0x0u, 0x400u, 0xFFFFFFFFu}) {
        CSipMessage stepwise;
        stepwise.SetCommand(0xE001, extension, 0, 3);
        ExpectSameDocument(CSipMessage(CSipMessage::Header{0xE001, extension, 3}), stepwise);
    }
    for (const std::uint8_t byte : {0x00, 0x01, 0xAB}) {
        // Starting from the header without a status means that the stepwise message gets "DATA"
        // first and then "STATUS" 0, and the constructor has to give the same order.
        CSipMessage stepwise(0x2240, 3);
        stepwise.SetDataByte(byte);
        ExpectSameDocument(CSipMessage(0x2240, 3, byte), stepwise);
    }
}

TEST(SipMessage, CursorStaysOnSipAndCommandBetweenOperations) {
    CSipMessage message(0x2240, 1);
    // Both positions are kept to show that they still name the same elements after the text has
    // grown through the edits below.
    const int sip = message.GetParentPosition();
    const int cmd = message.GetMainPosition();
    ASSERT_NE(sip, 0);
    ASSERT_NE(cmd, 0);
    EXPECT_EQ(message.GetElementName(sip), u"SIP");
    EXPECT_EQ(message.GetElementName(cmd), u"CMD");
    message.SetStatus(19);
    message.SetDataByte(1);
    EXPECT_EQ(message.GetStatus(), 0);
    EXPECT_EQ(message.GetDataByte(), 1);
    // Setting and reading children moves through the document, so the methods have to put the
    // cursor back. Otherwise the next call would look for its child in the wrong element.
    EXPECT_EQ(message.GetParentPosition(), sip);
    EXPECT_EQ(message.GetMainPosition(), cmd);
    EXPECT_EQ(message.GetNodeType(), CXmlDocument::kNodeElement);
}

TEST(SipMessage, BuiltMessageReadsBackItsNumbers) {
    CSipMessage message;
    message.SetCommand(0xE002, 0x0402, 0, 0x1234);
    // The status is hex in the text as well: 21 is written as 15 and has to be read back as 21.
    message.SetStatus(21);
    EXPECT_EQ(message.GetCommandValue(u"OC"), 0xE002u);
    EXPECT_EQ(message.GetCommandValue(u"OE"), 0x0402u);
    EXPECT_EQ(message.GetCommandValue(u"OI"), 0u);
    EXPECT_EQ(message.GetCommandValue(u"CA"), 0x1234u);
    // This attribute is not written by SetCommand, so it reads as 0.
    EXPECT_EQ(message.GetCommandValue(u"MID"), 0u);
    EXPECT_EQ(message.GetStatus(), 21);
}

/// A change of a received message made through the base class, and the numbers read after it.
struct HeaderChange {
    const char* name;
    // The change gets the base class, so it goes past the message's own methods; the message still
    // has to notice it.
    void (*change)(CXmlDocument& document);
    std::uint32_t oc, ca, mid;
};

/// Stands the cursor on "CMD" again with the base class's own steps.
void FindCommandAgain(CXmlDocument& document) {
    document.ResetPosition();
    // ASSERT_TRUE leaves just this function, so after a failure the caller goes on and its number
    // checks run on whatever the cursor then points at.
    ASSERT_TRUE(document.FindElement(u"SIP"));
    document.EnterElement();
    ASSERT_TRUE(document.FindElement(u"CMD"));
}

// The rows start from OC 11 and CA 22 and change the text in ways that numbers remembered from an
// earlier reading could miss: a value of equal length, a longer value that shifts the ones behind
// it, or a new text with the same offsets.
const HeaderChange kHeaderChanges[] = {
    {"value of the same length",
     [](CXmlDocument& d) { d.SetAttributeAt(d.GetMainPosition(), u"OC", u"33"); }, 0x33, 0x22, 0},
    {"longer value before another",
     [](CXmlDocument& d) { d.SetAttributeAt(d.GetMainPosition(), u"OC", u"4444"); }, 0x4444, 0x22,
     0},
    {"new attribute", [](CXmlDocument& d) { d.SetAttributeAt(d.GetMainPosition(), u"MID", u"1"); },
     0x11, 0x22, 1},
    {"same layout parsed anew",
     [](CXmlDocument& d) {
         // The new text has the same length and layout as the old one, so neither would give away
         // that CA went from 22 to 66. The cursor has to be placed again after the parse.
         d.SetDocumentText(u"<SIP><CMD OC='11' CA='66'/></SIP>");
         FindCommandAgain(d);
     },
     0x11, 0x66, 0},
    {"reference in a value parsed anew",
     [](CXmlDocument& d) {
         // The reference &#x37; stands for the digit 7, so the value reads as 77 and the raw
         // characters must not be taken as the number.
         d.SetDocumentText(u"<SIP><CMD OC='11' CA='&#x37;7'/></SIP>");
         FindCommandAgain(d);
     },
     0x11, 0x77, 0},
    {"attribute names swapped",
     [](CXmlDocument& d) {
         // The names trade places while the values stay where they were, so a lookup by remembered
         // offset would return 11 for OC.
         d.SetDocumentText(u"<SIP><CMD CA='11' OC='22'/></SIP>");
         FindCommandAgain(d);
     },
     0x22, 0x11, 0},
    {"command removed and added again",
     [](CXmlDocument& d) {
         d.RemoveElementAt(d.GetMainPosition());
         // The cast is valid because the test below passes a CSipMessage; with another document it
         // would be undefined behaviour.
         static_cast<CSipMessage&>(d).SetCommand(0x55, 0, 0, 0x66);
     },
     0x55, 0x66, 0},
};

TEST(SipMessage, HeaderReadsFollowEveryChangeOfTheText) {
    for (const HeaderChange& row : kHeaderChanges) {
        CSipMessage message(u"<SIP><CMD OC='11' CA='22'/></SIP>");
        // These reads before the change are needed. They let the message remember its header, so
        // that the reads after the change can reveal a stale value.
        EXPECT_EQ(message.GetCommandValue(u"OC"), 0x11u) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"CA"), 0x22u) << row.name;
        row.change(message);
        EXPECT_EQ(message.GetCommandValue(u"OC"), row.oc) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"CA"), row.ca) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"MID"), row.mid) << row.name;
    }
}

TEST(SipMessage, LongAttributeNamesAreComparedWhole) {
    // The three names share their first four letters, and two of them have the same length. A
    // comparison of the beginning or the length would return 1 for OCXYW, where 3 is right.
    CSipMessage message(u"<SIP><CMD OCXYZ='1' OCXY='2' OCXYW='3'/></SIP>");
    EXPECT_EQ(message.GetCommandValue(u"OCXYW"), 3u);
    EXPECT_EQ(message.GetCommandValue(u"OCXYZ"), 1u);
    EXPECT_EQ(message.GetCommandValue(u"OCXY"), 2u);
    // A name that is shorter or longer than the ones present matches none of them and gives 0.
    EXPECT_EQ(message.GetCommandValue(u"OCX"), 0u);
    EXPECT_EQ(message.GetCommandValue(u"OCXYZW"), 0u);
}

TEST(SipMessage, CabinetMinusOneReadsBackAsAllOnes) {
    const int cabinet = -1;
    CSipMessage message(0x2240, static_cast<std::uint32_t>(cabinet));
    EXPECT_EQ(message.GetCommandValue(u"CA"), 0xFFFFFFFFu);
    // The number comes back unsigned, so a caller that wants -1 has to cast it to int.
    EXPECT_EQ(static_cast<int>(message.GetCommandValue(u"CA")), cabinet);
}

TEST(SipMessage, TextOfAReceivedMessageIsKeptUntilChanged) {
    const char16_t* text = u"<SIP Version='1'><CMD OC='2322' CA='1'/></SIP>";
    CSipMessage message(text);
    // Reading does not reformat: the single quotes stay and no line breaks are added.
    EXPECT_EQ(message.GetDocumentText(), text);
}

/// A received text and what the message reads from it.
struct ReceivedMessage {
    const char* name;
    const char16_t* text;
    // False does not mean that nothing can be read: the row with a sibling after "SIP" fails but
    // still gives its opcode and its status 5.
    bool result; // of SetMessageText
    // 0 also stands for an attribute that the text does not have.
    std::uint32_t oc, oe, oi, ca, mid;
    // 19 where no status is found. An empty status element reads as 0 instead.
    int status;
};

// Numbers are hex here as well, so a status of 13 is 19 and c would be 12. Spaces and a sign in
// front of a number are accepted: " +2322" gives 0x2322 and -1 gives FFFFFFFF. Names are compared
// whole and with their case, so CMDX, OCA and STATUSX are passed over, and of a repeated attribute
// the first counts. The row with ten attributes puts OC and CA last, so that they are still found
// when there are more attributes than are kept.
const ReceivedMessage kReceivedMessages[] = {
    {"host form with declaration and line breaks",
     u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<SIP Version=\"1\">\r\n"
     u"  <CMD OC=\"2322\" OE=\"0010\" OI=\"0\" CA=\"0C\" MID=\"12345678\">\r\n"
     u"    <STATUS>0</STATUS>\r\n  </CMD>\r\n</SIP>\r\n",
     true, 0x2322, 0x10, 0, 12, 0x12345678, 0},
    {"single quotes without line breaks",
     u"<SIP Version='1'><CMD OC='2240' OE='0' OI='3' CA='1' MID='00020003'>"
     u"<STATUS>13</STATUS></CMD></SIP>",
     true, 0x2240, 0, 3, 1, 0x20003, 19},
    {"attributes in another order",
     u"<SIP><CMD MID='9' CA='FFFFFFFF' OC='e002' OE='401'><STATUS>ff</STATUS></CMD></SIP>", true,
     0xE002, 0x401, 0, 0xFFFFFFFF, 9, 255},
    {"another element before the command", u"<SIP><HDR OC='1'/><CMDX OC='2'/><CMD OC='3'/></SIP>",
     true, 3, 0, 0, 0, 0, 19},
    {"escaped attribute value", u"<SIP><CMD OC='&#x32;322'/></SIP>", true, 0x2322, 0, 0, 0, 0, 19},
    {"number with spaces and sign", u"<SIP><CMD OC=' +2322' CA='-1'/></SIP>", true, 0x2322, 0, 0,
     0xFFFFFFFF, 0, 19},
    {"empty status reads 0", u"<SIP><CMD OC='1'><STATUS></STATUS></CMD></SIP>", true, 1, 0, 0, 0, 0,
     0},
    {"empty command status element", u"<SIP><CMD OC='1'><STATUS/></CMD></SIP>", true, 1, 0, 0, 0, 0,
     0},
    {"version is not examined", u"<SIP Version='7'><CMD OC='1'/></SIP>", true, 1, 0, 0, 0, 0, 19},
    {"no command", u"<SIP Version='1'/>", true, 0, 0, 0, 0, 0, 19},
    {"no SIP", u"<MSG><CMD OC='2322' CA='1'><STATUS>0</STATUS></CMD></MSG>", false, 0, 0, 0, 0, 0,
     19},
    {"command as the root is no message", u"<CMD OC='2322' CA='1'/>", false, 0, 0, 0, 0, 0, 19},
    {"not well-formed: sibling of SIP", u"<SIP><CMD OC='2322'><STATUS>5</STATUS></CMD></SIP><X/>",
     false, 0x2322, 0, 0, 0, 0, 5},
    {"not well-formed: unended command loses its status",
     u"<SIP><CMD OC='2322'><STATUS>0</STATUS></SIP>", false, 0x2322, 0, 0, 0, 0, 19},
    {"not XML at all", u"hello", false, 0, 0, 0, 0, 0, 19},
    {"SIP after another top-level element", u"<X/><SIP><CMD OC='5'/></SIP>", false, 5, 0, 0, 0, 0,
     19},
    {"names are compared with their case", u"<sip><CMD OC='5'/></sip>", false, 0, 0, 0, 0, 0, 19},
    {"more attributes than a reading keeps",
     u"<SIP><CMD A='1' B='2' C='3' D='4' E='5' F='6' G='7' H='8' OC='9' CA='A'/></SIP>", true, 9, 0,
     0, 0xA, 0, 19},
    {"the first of a repeated attribute", u"<SIP><CMD OC='1' OC='2' CA='3'/></SIP>", true, 1, 0, 0,
     3, 0, 19},
    {"white space around the equals sign", u"<SIP><CMD OC = '7' CA='8'/></SIP>", true, 7, 0, 0, 8,
     0, 19},
    {"names that begin with a wanted name", u"<SIP><CMD OCA='1' MIDX='2' OC='3'/></SIP>", true, 3,
     0, 0, 0, 0, 19},
    {"values longer than eight characters, one escaped past them",
     u"<SIP><CMD OC=\"0000002322\" MID=\"000000000&#x41;\" CA=\"01\"/></SIP>", true, 0x2322, 0, 0,
     1, 0xA, 19},
    {"an escaped value after the ones read", u"<SIP><CMD OC=\"5\" MID=\"&#x39;\"/></SIP>", true, 5,
     0, 0, 0, 9, 19},
    {"an ampersand in a name", u"<SIP><CMD a&b=\"1\" OC=\"6\"/></SIP>", true, 6, 0, 0, 0, 0, 19},
    {"status found by its whole name",
     u"<SIP><CMD OC='1'><STATUSX>3</STATUSX><STATUS a='1'>4</STATUS></CMD></SIP>", true, 1, 0, 0, 0,
     0, 4},
};

TEST(SipMessage, ReceivedTextsInTheHostsForms) {
    for (const ReceivedMessage& row : kReceivedMessages) {
        CSipMessage message;
        EXPECT_EQ(message.SetMessageText(row.text), row.result) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"OC"), row.oc) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"OE"), row.oe) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"OI"), row.oi) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"CA"), row.ca) << row.name;
        EXPECT_EQ(message.GetCommandValue(u"MID"), row.mid) << row.name;
        EXPECT_EQ(message.GetStatus(), row.status) << row.name;

        // The constructor has no result to return, so its message is compared by the values it
        // reads.
        CSipMessage constructed(row.text);
        EXPECT_EQ(constructed.GetCommandValue(u"OC"), row.oc) << row.name;
        EXPECT_EQ(constructed.GetStatus(), row.status) << row.name;
    }
}

TEST(SipMessage, MessageWithoutSipHasNoCommandPosition) {
    CSipMessage message(u"<MSG><CMD OC='2322'/></MSG>");
    // Without "SIP" there is no place to look for a command, although the text has a "CMD". The
    // data methods must cope with position 0 and answer with nothing.
    EXPECT_EQ(message.GetMainPosition(), 0);
    EXPECT_EQ(message.GetDataLength(), 0u);
    EXPECT_EQ(message.GetDataByte(), 0);
}

TEST(SipMessage, AnswerWrittenIntoAReceivedRequest) {
    CSipMessage request(u"<SIP Version='1'><CMD OC='2240' OE='0' OI='0' CA='1' MID='00020003'>"
                        u"<STATUS>0</STATUS></CMD></SIP>");
    request.SetStatus(19);
    // The status already exists and is rewritten in place, first to 19 and then by this call to 0.
    // "DATA" is added behind it.
    request.SetDataByte(1);
    EXPECT_TRUE(xml::CheckElementIndex(request));
    // The request's own text, its single quotes and its MID included, stays as it was. The new
    // element is the one inserted piece, and it brings its line break along.
    EXPECT_EQ(Text(request), "<SIP Version='1'><CMD OC='2240' OE='0' OI='0' CA='1' MID='00020003'>"
                             "<STATUS>0</STATUS><DATA Type=\"BYTE\">01</DATA>\r\n</CMD></SIP>");
}

TEST(SipMessage, StatusWrittenIntoAReceivedAnswerUsesDoubleQuotesForNewValues) {
    CSipMessage answer(u"<SIP Version='1'><CMD OC='230F' CA='1'/></SIP>");
    // The quotes are replaced together with the value, so CA changes to double quotes while OC
    // beside it keeps its single ones.
    answer.SetCommandValue(u"CA", 2);
    // "CMD" was closed in its own tag, so it is opened first, which also puts a line break after
    // its start tag.
    answer.SetStatus(6);
    EXPECT_EQ(Text(answer), "<SIP Version='1'><CMD OC='230F' CA=\"02\">\r\n"
                            "<STATUS>6</STATUS>\r\n</CMD></SIP>");
}

TEST(SipMessage, NewCommandOnAReceivedMessage) {
    CSipMessage message(u"<SIP Version='1'>\r\n<CMD OC='2322'><STATUS>0</STATUS></CMD>\r\n</SIP>");
    // The old command stood between two line breaks. The new one takes its place without doubling
    // the break behind it.
    message.SetCommand(0x230F, 0, 0, 1);
    EXPECT_EQ(Text(message), "<SIP Version='1'>\r\n"
                             "<CMD OC=\"230F\" OE=\"00\" OI=\"00\" CA=\"01\"/>\r\n"
                             "</SIP>");
    // The old status 0 went with its command, so the message is back to the value for a missing
    // status.
    EXPECT_EQ(message.GetStatus(), 19);
}

TEST(SipMessage, ReadingANewTextReplacesTheOldMessage) {
    CSipMessage message(0x2240, 1);
    message.SetDataByte(1);
    EXPECT_TRUE(message.SetMessageText(u"<SIP><CMD OC='230F'><STATUS>c</STATUS></CMD></SIP>"));
    EXPECT_EQ(message.GetCommandValue(u"OC"), 0x230Fu);
    // The old message had cabinet 1 and the new text names none, so a 1 here would be a leftover.
    EXPECT_EQ(message.GetCommandValue(u"CA"), 0u);
    EXPECT_EQ(message.GetStatus(), 12);
    // The "DATA" written above belonged to the old text and must not be found any more.
    EXPECT_EQ(message.GetDataLength(), 0u);
}

} // namespace
