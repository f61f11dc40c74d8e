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

# (code page, aliases). The engine decodes UTF-8, UTF-16 and UTF-32 itself; every other code page
# goes to the platform's conversion functions.
ALIASES = [
    (37, "ibm037 cp037 ebcdic-cp-us ebcdic-cp-ca csibm037"),
    (437, "ibm437 cp437 437 cspc8codepage437"),
    (500, "ibm500 cp500 ebcdic-cp-be ebcdic-cp-ch csibm500"),
    (708, "asmo-708"),
    (720, "dos-720"),
    (737, "ibm737 cp737"),
    (775, "ibm775 cp775 cspc775baltic"),
    (850, "ibm850 cp850 850 cspc850multilingual"),
    (852, "ibm852 cp852 852 cspcp852"),
    (855, "ibm855 cp855 855 csibm855"),
    (857, "ibm857 cp857 857 csibm857"),
    (858, "ibm00858 cp858 ccsid00858 cp00858"),
    (860, "ibm860 cp860 860 csibm860"),
    (861, "ibm861 cp861 861 cp-is csibm861"),
    (862, "ibm862 cp862 862 dos-862 cspc862latinhebrew"),
    (863, "ibm863 cp863 863 csibm863"),
    (864, "ibm864 cp864 csibm864"),
    (865, "ibm865 cp865 865 csibm865"),
    (866, "ibm866 cp866 866 csibm866"),
    (869, "ibm869 cp869 869 cp-gr csibm869"),
    (874, "windows-874 cp874 tis-620 iso-8859-11 dos-874"),
    (932, "shift_jis shift-jis sjis ms_kanji csshiftjis x-sjis cp932 windows-31j"),
    (936, "gb2312 gbk cp936 csgb2312 x-gbk gb_2312-80 gb_2312 chinese iso-ir-58 csiso58gb231280"),
    (949, "ks_c_5601-1987 ks_c_5601-1989 ks_c_5601 ksc_5601 korean cp949 uhc csksc56011987"
          " iso-ir-149"),
    (950, "big5 cp950 cn-big5 csbig5 x-x-big5 big5-hkscs"),
    (1200, "utf-16 utf16 utf-16le ucs-2 ucs-2le ucs2 unicode iso-10646-ucs-2 csunicode"),
    (1201, "utf-16be ucs-2be unicodefffe"),
    (1250, "windows-1250 cp1250 x-cp1250"),
    (1251, "windows-1251 cp1251 x-cp1251"),
    (1252, "windows-1252 cp1252 x-ansi"),
    (1253, "windows-1253 cp1253"),
    (1254, "windows-1254 cp1254"),
    (1255, "windows-1255 cp1255"),
    (1256, "windows-1256 cp1256"),
    (1257, "windows-1257 cp1257"),
    (1258, "windows-1258 cp1258"),
    (1361, "johab cp1361"),
    (10000, "macintosh mac x-mac-roman csmacintosh macroman"),
    (12000, "utf-32le ucs-4le"),
    (12001, "utf-32be ucs-4be"),
    (20127, "us-ascii ascii us ansi_x3.4-1968 ansi_x3.4-1986 iso646-us iso-ir-6 cp367 ibm367"
            " csascii"),
    (20866, "koi8-r koi8 koi cskoi8r"),
    (20932, "euc-jp eucjp x-euc-jp x-euc cseucpkdfmtjapanese"),
    (21866, "koi8-u koi8-ru"),
    (28591, "iso-8859-1 iso8859-1 iso_8859-1 iso_8859-1:1987 latin1 l1 iso-ir-100 ibm819 cp819"
            " csisolatin1 cp28591"),
    (28592, "iso-8859-2 iso8859-2 iso_8859-2 latin2 l2 iso-ir-101 csisolatin2"),
    (28593, "iso-8859-3 iso8859-3 iso_8859-3 latin3 l3 iso-ir-109 csisolatin3"),
    (28594, "iso-8859-4 iso8859-4 iso_8859-4 latin4 l4 iso-ir-110 csisolatin4"),
    (28595, "iso-8859-5 iso8859-5 iso_8859-5 cyrillic iso-ir-144 csisolatincyrillic"),
    (28596, "iso-8859-6 iso8859-6 iso_8859-6 arabic iso-ir-127 ecma-114 asmo-708:1987"
            " csisolatinarabic"),
    (28597, "iso-8859-7 iso8859-7 iso_8859-7 greek greek8 iso-ir-126 ecma-118 elot_928"
            " csisolatingreek"),
    (28598, "iso-8859-8 iso8859-8 iso_8859-8 hebrew iso-ir-138 visual csisolatinhebrew"),
    (28599, "iso-8859-9 iso8859-9 iso_8859-9 latin5 l5 iso-ir-148 csisolatin5"),
    (28600, "iso-8859-10 iso8859-10 latin6 l6 iso-ir-157 csisolatin6"),
    (28603, "iso-8859-13 iso8859-13 latin7 l7"),
    (28604, "iso-8859-14 iso8859-14 latin8 l8 iso-ir-199 iso-celtic"),
    (28605, "iso-8859-15 iso8859-15 iso_8859-15 latin9 latin-9 l9 csisolatin9"),
    (38598, "iso-8859-8-i iso_8859-8-i logical csiso88598i"),
    (50220, "iso-2022-jp csiso2022jp jis"),
    (50225, "iso-2022-kr csiso2022kr"),
    (51949, "euc-kr euckr cseuckr"),
    (52936, "hz-gb-2312 hz"),
    (54936, "gb18030"),
    (65000, "utf-7 utf7 unicode-1-1-utf-7 csunicode11utf7"),
    (65001, "utf-8 utf8 unicode-1-1-utf-8 unicode-2-0-utf-8 x-unicode20utf8"),
    (65005, "utf-32 utf32 ucs-4 ucs4"),
]


def bucket_of(name):
    return sum(ord(c) for c in name) % BUCKETS


def build_buckets():
    buckets = [[] for _ in range(BUCKETS)]
    seen = set()
    for code_page, names in ALIASES:
        for name in names.split():
            assert name == name.lower() and len(name) < 100 and name not in seen, name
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
    out.write("};\n\n} // namespace xml::detail\n")


if __name__ == "__main__":
    main()
