#!/usr/bin/env python3
"""Generates VANTRELL/xml/xml_code_page_table.cpp, the code-page alias table of the XML engine's
file mode, from the alias list below (the usual IANA charset names and Windows code-page names).

The table has 155 buckets; a name (stored in lower case) lies in bucket
sum(UTF-16 units) % 155. A bucket is one string of entries, each written as the name length in
two decimal digits, the code page in five decimal digits, then the name: "0628591latin1".

Usage: scripts/gen_code_page_table.py > VANTRELL/xml/xml_code_page_table.cpp
"""
import sys

BUCKETS = 155

# (code page, aliases); the first alias, as written here, is the name a saved file declares (the
# one other tools know best), the others are stored in lower case. The engine decodes UTF-8, UTF-16 and UTF-32 itself; every other code page
# goes to the platform's conversion functions.
ALIASES = [
    (37, "IBM037 cp037 ebcdic-cp-us ebcdic-cp-ca csibm037"),
    (437, "IBM437 cp437 437 cspc8codepage437"),
    (500, "IBM500 cp500 ebcdic-cp-be ebcdic-cp-ch csibm500"),
    (708, "ASMO-708"),
    (720, "DOS-720"),
    (737, "IBM737 cp737"),
    (775, "IBM775 cp775 cspc775baltic"),
    (850, "IBM850 cp850 850 cspc850multilingual"),
    (852, "IBM852 cp852 852 cspcp852"),
    (855, "IBM855 cp855 855 csibm855"),
    (857, "IBM857 cp857 857 csibm857"),
    (858, "IBM00858 cp858 ccsid00858 cp00858"),
    (860, "IBM860 cp860 860 csibm860"),
    (861, "IBM861 cp861 861 cp-is csibm861"),
    (862, "IBM862 cp862 862 dos-862 cspc862latinhebrew"),
    (863, "IBM863 cp863 863 csibm863"),
    (864, "IBM864 cp864 csibm864"),
    (865, "IBM865 cp865 865 csibm865"),
    (866, "IBM866 cp866 866 csibm866"),
    (869, "IBM869 cp869 869 cp-gr csibm869"),
    (870, "IBM870 cp870 ebcdic-cp-roece ebcdic-cp-yu csibm870"),
    (874, "windows-874 cp874 tis-620 iso-8859-11 dos-874"),
    (875, "cp875 x-ebcdic-greekmodern"),
    (932, "Shift_JIS shift-jis sjis ms_kanji csshiftjis x-sjis cp932 windows-31j"),
    (936, "GB2312 gbk cp936 csgb2312 x-gbk gb_2312-80 gb_2312 chinese iso-ir-58 csiso58gb231280"),
    (949, "CP949 ks_c_5601-1987 ks_c_5601-1989 ks_c_5601 ksc_5601 korean uhc csksc56011987"
          " iso-ir-149"),
    (950, "Big5 cp950 cn-big5 csbig5 x-x-big5 big5-hkscs"),
    (1026, "IBM1026 cp1026 csibm1026"),
    (1047, "IBM01047 ibm1047 cp1047"),
    (1140, "IBM01140 ibm1140 ccsid01140 cp01140 ebcdic-us-37+euro"),
    (1141, "IBM01141 ibm1141 ccsid01141 cp01141 ebcdic-de-273+euro"),
    (1142, "IBM01142 ibm1142 ccsid01142 cp01142 ebcdic-dk-277+euro ebcdic-no-277+euro"),
    (1143, "IBM01143 ibm1143 ccsid01143 cp01143 ebcdic-fi-278+euro ebcdic-se-278+euro"),
    (1144, "IBM01144 ibm1144 ccsid01144 cp01144 ebcdic-it-280+euro"),
    (1145, "IBM01145 ibm1145 ccsid01145 cp01145 ebcdic-es-284+euro"),
    (1146, "IBM01146 ibm1146 ccsid01146 cp01146 ebcdic-gb-285+euro"),
    (1147, "IBM01147 ibm1147 ccsid01147 cp01147 ebcdic-fr-297+euro"),
    (1148, "IBM01148 ibm1148 ccsid01148 cp01148 ebcdic-international-500+euro"),
    (1149, "IBM01149 ibm1149 ccsid01149 cp01149 ebcdic-is-871+euro"),
    (1200, "UTF-16 utf16 utf-16le ucs-2 ucs-2le ucs2 unicode iso-10646-ucs-2 csunicode"),
    (1201, "UTF-16BE ucs-2be unicodefffe"),
    (1250, "windows-1250 cp1250 x-cp1250"),
    (1251, "windows-1251 cp1251 x-cp1251"),
    (1252, "windows-1252 cp1252 x-ansi"),
    (1253, "windows-1253 cp1253"),
    (1254, "windows-1254 cp1254"),
    (1255, "windows-1255 cp1255"),
    (1256, "windows-1256 cp1256"),
    (1257, "windows-1257 cp1257"),
    (1258, "windows-1258 cp1258"),
    (1361, "Johab cp1361"),
    (10000, "macintosh mac x-mac-roman csmacintosh macroman mac-roman"),
    (10001, "x-mac-japanese mac-japanese"),
    (10002, "x-mac-chinesetrad mac-chinesetrad"),
    (10003, "x-mac-korean mac-korean"),
    (10004, "x-mac-arabic mac-arabic macarabic"),
    (10005, "x-mac-hebrew mac-hebrew machebrew"),
    (10006, "x-mac-greek mac-greek macgreek"),
    (10007, "MacCyrillic x-mac-cyrillic mac-cyrillic csmaccyrillic"),
    (10008, "x-mac-chinesesimp mac-chinesesimp"),
    (10010, "x-mac-romanian mac-romanian macromania"),
    (10017, "MAC-UK x-mac-ukrainian mac-ukrainian macukrainian"),
    (10021, "x-mac-thai mac-thai macthai"),
    (10029, "MAC-CENTRALEUROPE x-mac-ce mac-ce maccentraleurope mac-latin2 maclatin2"
            " mac-centeuro"),
    (10079, "MAC-IS x-mac-icelandic mac-icelandic macis mac-iceland maciceland"),
    (10081, "x-mac-turkish mac-turkish macturkish"),
    (10082, "x-mac-croatian mac-croatian maccroatian"),
    (12000, "UTF-32LE ucs-4le"),
    (12001, "UTF-32BE ucs-4be"),
    (20127, "US-ASCII ascii us ansi_x3.4-1968 ansi_x3.4-1986 iso646-us iso-ir-6 cp367 ibm367"
            " csascii"),
    (20273, "IBM273 cp273 csibm273"),
    (20277, "IBM277 ebcdic-cp-dk ebcdic-cp-no csibm277"),
    (20278, "IBM278 cp278 ebcdic-cp-fi ebcdic-cp-se csibm278"),
    (20280, "IBM280 cp280 ebcdic-cp-it csibm280"),
    (20284, "IBM284 cp284 ebcdic-cp-es csibm284"),
    (20285, "IBM285 cp285 ebcdic-cp-gb csibm285"),
    (20290, "IBM290 cp290 ebcdic-jp-kana csibm290"),
    (20297, "IBM297 cp297 ebcdic-cp-fr csibm297"),
    (20420, "IBM420 cp420 ebcdic-cp-ar1 csibm420"),
    (20423, "IBM423 cp423 ebcdic-cp-gr csibm423"),
    (20424, "IBM424 cp424 ebcdic-cp-he csibm424"),
    (20866, "KOI8-R koi8 koi cskoi8r"),
    (20871, "IBM871 cp871 ebcdic-cp-is csibm871"),
    (20880, "IBM880 cp880 ebcdic-cyrillic csibm880"),
    (20905, "IBM905 cp905 ebcdic-cp-tr csibm905"),
    (20932, "EUC-JP eucjp x-euc-jp x-euc cseucpkdfmtjapanese"),
    (21866, "KOI8-U koi8-ru"),
    (28591, "ISO-8859-1 iso8859-1 iso_8859-1 iso_8859-1:1987 latin1 l1 iso-ir-100 ibm819 cp819"
            " csisolatin1 cp28591"),
    (28592, "ISO-8859-2 iso8859-2 iso_8859-2 latin2 l2 iso-ir-101 csisolatin2"),
    (28593, "ISO-8859-3 iso8859-3 iso_8859-3 latin3 l3 iso-ir-109 csisolatin3"),
    (28594, "ISO-8859-4 iso8859-4 iso_8859-4 latin4 l4 iso-ir-110 csisolatin4"),
    (28595, "ISO-8859-5 iso8859-5 iso_8859-5 cyrillic iso-ir-144 csisolatincyrillic"),
    (28596, "ISO-8859-6 iso8859-6 iso_8859-6 arabic iso-ir-127 ecma-114 asmo-708:1987"
            " csisolatinarabic"),
    (28597, "ISO-8859-7 iso8859-7 iso_8859-7 greek greek8 iso-ir-126 ecma-118 elot_928"
            " csisolatingreek"),
    (28598, "ISO-8859-8 iso8859-8 iso_8859-8 hebrew iso-ir-138 visual csisolatinhebrew"),
    (28599, "ISO-8859-9 iso8859-9 iso_8859-9 latin5 l5 iso-ir-148 csisolatin5"),
    (28600, "ISO-8859-10 iso8859-10 latin6 l6 iso-ir-157 csisolatin6"),
    (28603, "ISO-8859-13 iso8859-13 latin7 l7"),
    (28604, "ISO-8859-14 iso8859-14 latin8 l8 iso-ir-199 iso-celtic"),
    (28605, "ISO-8859-15 iso8859-15 iso_8859-15 latin9 latin-9 l9 csisolatin9"),
    (38598, "ISO-8859-8-I iso_8859-8-i logical csiso88598i"),
    (50220, "ISO-2022-JP csiso2022jp jis"),
    (50225, "ISO-2022-KR csiso2022kr"),
    (51936, "EUC-CN euccn x-euc-cn"),
    (51949, "EUC-KR euckr cseuckr"),
    (52936, "HZ-GB-2312 hz"),
    (54936, "GB18030"),
    (65000, "UTF-7 utf7 unicode-1-1-utf-7 csunicode11utf7"),
    (65001, "UTF-8 utf8 unicode-1-1-utf-8 unicode-2-0-utf-8 x-unicode20utf8"),
    (65005, "UTF-32 utf32 ucs-4 ucs4"),
]


def bucket_of(name):
    return sum(ord(c) for c in name) % BUCKETS


def build_buckets():
    buckets = [[] for _ in range(BUCKETS)]
    seen = set()
    for code_page, names in ALIASES:
        for name in names.split():
            name = name.lower()
            assert len(name) < 100 and name not in seen, name
            seen.add(name)
            buckets[bucket_of(name)].append(f"{len(name):02d}{code_page:05d}{name}")
    return buckets


def wrap(entries, width=90):
    """The bucket's entries as string pieces of at most `width` characters, split between
    entries (adjacent literals join into one string)."""
    lines = [""]
    for entry in entries:
        if lines[-1] and len(lines[-1]) + len(entry) > width:
            lines.append("")
        lines[-1] += entry
    return lines


def main():
    buckets = build_buckets()
    out = sys.stdout
    out.write("// Code-page aliases of the XML file mode's encoding names, in 155 hash buckets.\n")
    out.write("// Generated by scripts/gen_code_page_table.py; do not edit.\n")
    out.write('#include "xml/xml_code_page_table.h"\n\nnamespace xml::detail {\n\n')
    out.write("// Entry: name length (2 digits), code page (5 digits), lower-case name.\n")
    out.write("constinit const std::u16string_view kCodePageBuckets[kCodePageBucketCount] = {\n")
    for index, entries in enumerate(buckets):
        out.write(f"    // {index}\n")
        pieces = [f'    u"{line}"' for line in wrap(entries)]
        out.write("\n".join(pieces) + ",\n")
    out.write("};\n\n")
    out.write("// The name each code page's files declare, by code page.\n")
    out.write("constinit const PreferredName kPreferredNameList[] = {\n")
    for code_page, names in sorted(ALIASES):
        out.write(f'    {{{code_page}, u"{names.split()[0]}"}},\n')
    out.write("};\n")
    out.write("constinit const std::span<const PreferredName> kPreferredNames = kPreferredNameList;\n")
    out.write("\n} // namespace xml::detail\n")


if __name__ == "__main__":
    main()
