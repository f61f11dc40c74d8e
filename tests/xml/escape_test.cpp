// Escaping, CDATA wrapping and reference resolution of the XML engine.
#include "xml/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/xml_entity_table.h"

namespace {

using xml::EscapeText;
using xml::UnescapeText;

// Passes the view's own size as the count, so the text may hold NUL characters and need not end in
// one.
std::u16string Unescape(std::u16string_view text, unsigned flags = 0) {
    return UnescapeText(text.data(), text.size(), flags);
}

// One value with its flags and its escaped form. Two tests share the rows, and one of them hands
// over only a pointer, so each value has to be a literal that ends in NUL.
struct EscapeCase {
    const char* name;
    std::u16string_view value;
    unsigned flags;
    std::u16string_view expected;
};

// With the keep flag an ampersand stays only if a complete reference follows: a letter, "_" or "#"
// first, then allowed characters, then a semicolon. "&1;" fails at its digit and becomes
// "&amp;1;", and "&amp" fails for want of the semicolon and becomes "&amp;amp". Without the flag
// even "&amp;" is escaped again.
const EscapeCase kEscapeCases[] = {
    {"text mode escapes markup", u"a<b&c>d", 0, u"a&lt;b&amp;c&gt;d"},
    {"text mode leaves quotes", u"say \"hi\" 'x'", 0, u"say \"hi\" 'x'"},
    {"attribute mode escapes quotes", u"say \"hi\" 'x' <&>", xml::kEscapeAttribute,
     u"say &quot;hi&quot; &apos;x&apos; &lt;&amp;&gt;"},
    {"empty value", u"", xml::kEscapeAttribute, u""},
    {"nothing to escape", u"plain \u00e9 text", 0, u"plain \u00e9 text"},
    {"references escaped without the keep flag", u"&amp;", 0, u"&amp;amp;"},
    {"keeps named reference", u"a&amp;b&lt;", xml::kEscapeKeepReferences, u"a&amp;b&lt;"},
    {"keeps numeric reference", u"&#65;&#x41;", xml::kEscapeKeepReferences, u"&#65;&#x41;"},
    {"keeps reference of allowed characters", u"&_a-b.c:9;&\u00e9t\u00e9;",
     xml::kEscapeKeepReferences, u"&_a-b.c:9;&\u00e9t\u00e9;"},
    {"lone ampersand with keep flag", u"a & b", xml::kEscapeKeepReferences, u"a &amp; b"},
    {"unended reference with keep flag", u"&amp", xml::kEscapeKeepReferences, u"&amp;amp"},
    {"empty reference with keep flag", u"&;", xml::kEscapeKeepReferences, u"&amp;;"},
    {"digit cannot start a kept reference", u"&1;", xml::kEscapeKeepReferences, u"&amp;1;"},
    {"space ends a kept reference", u"&a b;", xml::kEscapeKeepReferences, u"&amp;a b;"},
    {"keep flag in attribute mode", u"&quot;\"", xml::kEscapeAttribute | xml::kEscapeKeepReferences,
     u"&quot;&quot;"},
    {"ampersand at the end", u"x&", xml::kEscapeKeepReferences, u"x&amp;"},
};

TEST(EscapeText, Cases) {
    for (const EscapeCase& row : kEscapeCases) {
        EXPECT_EQ(EscapeText(row.value, row.flags), row.expected) << row.name;
    }
}

TEST(EscapeText, UnescapedLengthMeasuresTheValuesWrittenAsTheyStand) {
    for (const EscapeCase& row : kEscapeCases) {
        // No count is passed, so the length has to come from the terminating NUL.
        const std::size_t length = xml::UnescapedLength(row.value.data(), row.flags);
        // FirstEscaped answers the size of the value when nothing in it needs escaping. The row's
        // expected text must then be the value itself.
        if (xml::FirstEscaped(row.value, row.flags) == row.value.size()) {
            EXPECT_EQ(length, row.value.size()) << row.name;
            EXPECT_EQ(row.expected, row.value) << row.name;
        } else {
            // One character to escape is enough for npos, which tells the caller that the value
            // cannot be written as it stands.
            EXPECT_EQ(length, std::u16string_view::npos) << row.name;
        }
    }
}

// Long values are searched several characters a step: every escaped character is found at every
// offset, in the steps and in the characters after the last one, and the others are passed over.
TEST(EscapeText, FirstEscapedFindsEachCharacterAtEveryOffset) {
    // The passed characters are near misses: U+3C00 and U+263C contain the byte 0x3C of "<",
    // U+803E the 0x3E of ">" and U+8022 the 0x22 of a quote. A search that compared bytes instead
    // of whole UTF-16 units would stop at them. The quotes change sides with the mode, as only
    // attribute mode escapes them.
    const struct {
        unsigned flags;
        std::u16string_view escaped;
        std::u16string_view passed;
    } kModes[] = {{0, u"<&>", u"\"'a;\u3c00\u263c\uff3c\u803e"},
                  {xml::kEscapeAttribute, u"<&>\"'", u"a;=\u3c00\u263c\uff3c\u8022"}};
    for (const auto& mode : kModes) {
        // Lengths 1 to 40 with each offset give 820 placements a mode, which cover values shorter
        // than a step, whole steps and the rest behind them.
        for (std::size_t length = 1; length <= 40; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                // Only the character at this offset differs from the filler, so a hit at any other
                // place is an error.
                std::u16string value(length, u'x');
                for (char16_t passed : mode.passed) {
                    value[at] = passed;
                    // A search without a hit runs to the end and answers the length.
                    EXPECT_EQ(xml::FirstEscaped(value, mode.flags), length);
                }
                for (char16_t escaped : mode.escaped) {
                    value[at] = escaped;
                    EXPECT_EQ(xml::FirstEscaped(value, mode.flags), at)
                        << "length " << length << ", offset " << at;
                }
            }
        }
    }
}

TEST(EscapeText, AppendsToExistingOutput) {
    std::u16string out = u"<a>";
    xml::EscapeTextTo(out, u"1<2");
    EXPECT_EQ(out, u"<a>1&lt;2");
}

TEST(EscapeText, RoundTripsThroughUnescape) {
    // Holds a reference of its own: "&amp;" is escaped to "&amp;amp;", and a single pass of
    // unescaping brings back "&amp;".
    const std::u16string value = u"<a b=\"c\" d='e'>&amp;\u00e9\U0001F600</a>";
    // The keep flag is left out because it cannot round-trip this value: the kept "&amp;" would be
    // read back as "&".
    for (unsigned flags : {0u, xml::kEscapeAttribute}) {
        const std::u16string escaped = EscapeText(value, flags);
        EXPECT_EQ(Unescape(escaped), value) << flags;
    }
}

// One text with its white space flags and the result of reading its references.
struct UnescapeCase {
    const char* name;
    std::u16string_view text;
    unsigned flags;
    std::u16string_view expected;
};

constexpr unsigned kTrim = xml::kUnescapeTrimWhiteSpace;
constexpr unsigned kCollapse = xml::kUnescapeCollapseWhiteSpace;

// A reference that fails is not dropped: its ampersand is copied and reading goes on right behind
// it, so "&&amp;" gives "&&". Numbers are read up to the first character that is no digit, hence
// "&#65z;" is "A". Any capital in a name selects the capital form where there is one. White space
// flags look at the source text only: in "  &#32;  x  " the referenced space is content, so one
// space for the following run is added and the result is "  x".
const UnescapeCase kUnescapeCases[] = {
    {"plain text", u"abc", 0, u"abc"},
    {"decimal reference", u"&#65;", 0, u"A"},
    {"hexadecimal reference", u"&#x41;", 0, u"A"},
    {"capital hexadecimal marker", u"&#X41;", 0, u"A"},
    {"capital hexadecimal digits", u"&#x4A;", 0, u"J"},
    {"zero reference stays", u"&#0;", 0, u"&#0;"},
    {"empty number stays", u"&#;&#x;", 0, u"&#;&#x;"},
    {"number stops at first non-digit", u"&#65z;", 0, u"A"},
    {"hexadecimal with 0x prefix", u"&#x0x41;", 0, u"A"},
    {"plus sign accepted", u"&#+66;", 0, u"B"},
    {"one pass only", u"&amp;lt;", 0, u"&lt;"},
    {"all five XML references", u"&lt;&gt;&amp;&quot;&apos;", 0, u"<>&\"'"},
    {"unknown name stays", u"&nosuch;", 0, u"&nosuch;"},
    {"ten-letter name stays", u"&abcdefghij;", 0, u"&abcdefghij;"},
    {"nine characters then semicolon", u"&#00000065;", 0, u"A"},
    {"empty name stays", u"&;", 0, u"&;"},
    {"unended reference stays", u"a&amp", 0, u"a&amp"},
    {"lone ampersand at the end", u"a&", 0, u"a&"},
    {"failed reference resumes after the ampersand", u"&&amp;", 0, u"&&"},
    {"character above 127 fails the reference", u"&am\u00e9;", 0, u"&am\u00e9;"},
    {"small e acute", u"&eacute;", 0, u"\u00e9"},
    {"capital E acute", u"&Eacute;", 0, u"\u00c9"},
    {"all capitals take the capital form", u"&EACUTE;", 0, u"\u00c9"},
    {"any capital takes the capital form", u"&eACUTE;", 0, u"\u00c9"},
    {"single name in capitals", u"&AMP;", 0, u"&"},
    {"double arrow", u"&hArr;", 0, u"\u21d4"},
    {"single arrow", u"&harr;", 0, u"\u2194"},
    {"double dagger", u"&Dagger;", 0, u"\u2021"},
    {"dagger", u"&dagger;", 0, u"\u2020"},
    {"per mille", u"&permil;", 0, u"\u2030"},
    {"largest code point in the table", u"&diams;", 0, u"\u2666"},
    {"supplementary code point", u"&#x1F600;", 0, u"\U0001F600"},
    {"last code point", u"&#x10FFFF;", 0, u"\U0010FFFF"},
    // Values that are no Unicode scalar value are copied like an unknown name.
    {"negative number stays", u"&#-65;", 0, u"&#-65;"},
    {"negative hexadecimal stays", u"&#x-41;", 0, u"&#x-41;"},
    {"above the last code point stays", u"&#x110000;", 0, u"&#x110000;"},
    {"large decimal stays", u"&#99999999;", 0, u"&#99999999;"},
    {"high surrogate stays", u"&#xD83D;", 0, u"&#xD83D;"},
    {"low surrogate stays", u"&#57344;&#56320;", 0, u"\ue000&#56320;"},
    {"trim drops both ends", u" \t a b \r\n", kTrim, u"a b"},
    {"trim keeps inner runs", u"a \n\tb", kTrim, u"a \n\tb"},
    {"collapse makes one space", u"\n a \n\t b  c \n", kCollapse, u"a b c"},
    {"collapse wins over trim", u" a  b ", kTrim | kCollapse, u"a b"},
    {"white space only", u" \r\n\t ", kCollapse, u""},
    {"reference counts as content", u"  &#32;  x  ", kCollapse, u"  x"},
    {"white space flags without white space", u"a&lt;b", kTrim, u"a<b"},
    {"other flags ignored", u" a ", 0x0002 | 0x0008, u" a "},
    {"vertical tab is no white space", u"\va\v", kTrim, u"\va\v"},
};

TEST(UnescapeText, Cases) {
    for (const UnescapeCase& row : kUnescapeCases) {
        EXPECT_EQ(Unescape(row.text, row.flags), row.expected) << row.name;
    }
}

TEST(UnescapeText, CountMinusOneReadsUpToNul) {
    // kUntilNul ends the reading at the NUL inside the literal, so the "c" behind it is not seen.
    EXPECT_EQ(UnescapeText(u"a&lt;b\0c", xml::kUntilNul), u"a<b");
    // A count of 4 ends before the semicolon. The reference is then unended and copied as text,
    // although the semicolon follows in memory.
    EXPECT_EQ(UnescapeText(u"a&lt;b", 4), u"a&lt");
    // A null pointer is accepted with kUntilNul and reads as an empty text.
    EXPECT_EQ(UnescapeText(nullptr, xml::kUntilNul), u"");
}

TEST(UnescapeText, CountIncludesEmbeddedNul) {
    const char16_t text[] = u"a\0&amp;";
    // The 7 counts "a", the NUL and the five characters of "&amp;", without the literal's own
    // terminator. The expected string needs its length of 3 for the same reason: it would
    // otherwise end at the NUL.
    EXPECT_EQ(UnescapeText(text, 7), std::u16string(u"a\0&", 3));
}

TEST(UnescapeText, ReferenceCutByCountFails) {
    EXPECT_EQ(UnescapeText(u"&amp;", 4), u"&amp");
}

TEST(UnescapeText, AppendLeavesExistingOutput) {
    std::u16string out = u"x ";
    // The existing text ends in a space, yet the leading run is still dropped and not joined to
    // it: white space is judged within the new text alone.
    xml::UnescapeTextTo(out, u"  y  ", 5, kCollapse);
    EXPECT_EQ(out, u"x y");
}

TEST(WrapCdata, Cases) {
    EXPECT_EQ(xml::WrapCdata(u""), u"<![CDATA[]]>");
    EXPECT_EQ(xml::WrapCdata(u"<a>&"), u"<![CDATA[<a>&]]>");
    // "]]>" would end the section early, so it is divided: the first section closes after "]]" and
    // a new one opens before ">". A reader that joins the sections gets "a]]>b" back.
    EXPECT_EQ(xml::WrapCdata(u"a]]>b"), u"<![CDATA[a]]]]><![CDATA[>b]]>");
    EXPECT_EQ(xml::WrapCdata(u"]]>]]>"), u"<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>");
    // The first bracket is ordinary text here; the division falls before the last character, not
    // after the first two brackets.
    EXPECT_EQ(xml::WrapCdata(u"]]]>"), u"<![CDATA[]]]]]><![CDATA[>]]>");
}

struct EntityCase {
    std::u16string_view name;
    // The code point, or 0 for a name that is not in the table.
    std::uint32_t code;
};

// Where two names differ only in case, any capital picks the capital one: "yuml" is 255, "Yuml"
// and "YUML" are 376. A name without such a partner is found in capitals too, so "APOS" is 39. One
// letter too many, as in "eacutee", must find nothing.
TEST(LookupEntity, HtmlNamesAndCasePairs) {
    const EntityCase cases[] = {
        {u"nbsp", 160},     {u"yuml", 255},  {u"Yuml", 376},   {u"YUML", 376},     {u"THORN", 222},
        {u"thorn", 254},    {u"Thorn", 222}, {u"Prime", 8243}, {u"prime", 8242},   {u"quot", 34},
        {u"apos", 39},      {u"APOS", 39},   {u"OElig", 338},  {u"oelig", 339},    {u"sigmaf", 962},
        {u"thetasym", 977}, {u"lArr", 8656}, {u"larr", 8592},  {u"alefsym", 8501}, {u"euro", 8364},
        {u"nosuch", 0},     {u"", 0},        {u"eacutee", 0},  {u"thetasymx", 0},
    };
    for (const EntityCase& row : cases) {
        // The names are ASCII, so copying them unit by unit to a narrow string gives a readable
        // message.
        EXPECT_EQ(xml::LookupEntity(row.name), row.code)
            << std::string(row.name.begin(), row.name.end());
    }
}

// The table's layout is what the lookup steps through: verify every entry's form.
TEST(EntityTable, EntriesAreWellFormed) {
    std::size_t entries = 0;
    std::size_t empty = 0;
    for (std::size_t bucket = 0; bucket < xml::detail::kEntityBucketCount; ++bucket) {
        const std::u16string_view text = xml::detail::kEntityBuckets[bucket];
        empty += text.empty();
        // Entries are counted in the loop header but the position moves in the body, because the
        // width of an entry depends on its own first character.
        for (std::size_t at = 0; at < text.size(); ++entries) {
            // One digit gives the length of the name, and four more characters stand before the
            // name, so an entry takes 5 + length. A character below "0" wraps round to a huge
            // value, which the upper limit of 8 catches before it is used in the sum.
            const std::size_t length = text[at] - u'0';
            ASSERT_GE(length, 2u) << bucket;
            ASSERT_LE(length, 8u) << bucket;
            ASSERT_LE(at + 5 + length, text.size()) << bucket;
            unsigned hash = 0;
            for (char16_t c : text.substr(at + 5, length)) {
                EXPECT_FALSE(c >= u'A' && c <= u'Z') << bucket;
                hash += c;
            }
            // The same kind of hash as for a lookup by name: the sum of the units modulo the
            // bucket count. An entry in another bucket would not be found.
            EXPECT_EQ(hash % xml::detail::kEntityBucketCount, bucket);
            at += 5 + length;
        }
    }
    // Exact totals show at once when an entry is lost or doubled. A deliberate change of the table
    // has to change them too.
    EXPECT_EQ(entries, 253u);
    EXPECT_EQ(empty, 37u);
}

} // namespace
