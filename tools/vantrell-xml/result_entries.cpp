// The engine's result entries read back as records.
#include "result_entries.h"

#include "xml/xml_escape.h"

namespace tool {

// Compares names exactly and returns the first match if a name repeats. The pointer refers into
// attributes, so it lasts only while that vector is unchanged.
const std::u16string* ResultEntry::Find(std::u16string_view attribute) const {
    for (const auto& [name, value] : attributes) {
        if (name == attribute)
            return &value;
    }
    return nullptr;
}

std::optional<long long> ResultEntry::Number(std::u16string_view attribute) const {
    const std::u16string* value = Find(attribute);
    // Eighteen digits reach at most 999999999999999999, which fits a long long, so the loop needs
    // no overflow check.
    if (value == nullptr || value->empty() || value->size() > 18)
        return std::nullopt;
    long long number = 0;
    for (char16_t c : *value) {
        // Signs and spaces fail here too, so a returned number is never negative.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c - u'0');
    }
    return number;
}

std::vector<ResultEntry> ParseResultEntries(std::u16string_view result) {
    std::vector<ResultEntry> entries;
    std::size_t at = 0;
    while (at < result.size() && result[at] == u'<') {
        const std::size_t nameEnd = result.find_first_of(u" /", at + 1);
        if (nameEnd == std::u16string_view::npos)
            break;
        ResultEntry entry;
        // For <read length="9"/> at 0, nameEnd is 5 and the name is the four units from 1.
        entry.name = result.substr(at + 1, nameEnd - at - 1);
        at = nameEnd;
        while (at < result.size() && result[at] == u' ') {
            const std::size_t equals = result.find(u"=\"", at);
            const std::size_t close =
                equals == std::u16string_view::npos ? equals : result.find(u'"', equals + 2);
            // An unfinished attribute drops its whole entry; the entries completed before it are
            // kept.
            if (close == std::u16string_view::npos)
                return entries;
            std::u16string name(result.substr(at + 1, equals - at - 1));
            const std::u16string_view escaped = result.substr(equals + 2, close - equals - 2);
            // Unescaping follows the search for the closing quote, so an escaped quote cannot end
            // the value early.
            entry.attributes.emplace_back(std::move(name),
                                          xml::UnescapeText(escaped.data(), escaped.size()));
            at = close + 1;
        }
        // At the end of the text substr gives an empty view, not an exception, because at never
        // exceeds the size.
        if (result.substr(at, 2) != u"/>")
            break;
        at += 2;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsNumericAttribute(std::u16string_view attribute) {
    return attribute == u"offset" || attribute == u"offset2" || attribute == u"length" ||
           attribute == u"count" || attribute == u"n";
}

} // namespace tool
