// The engine's result entries (empty elements such as <read encoding="UTF-8" length="9"/>) read
// back as records, for the vantrell-xml tool's reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

struct ResultEntry {
    std::u16string name;
    /// Attribute names and unescaped values, in the order written.
    std::vector<std::pair<std::u16string, std::u16string>> attributes;

    /// The value of an attribute, or null.
    const std::u16string* Find(std::u16string_view attribute) const;
    /// A decimal attribute ("offset", "length", ...) as a number; none when it is missing or not
    /// a number.
    std::optional<long long> Number(std::u16string_view attribute) const;
};

/// The entries of a result text in order. The text is the engine's own (double-quoted values,
/// no white space between entries); anything else ends the list.
std::vector<ResultEntry> ParseResultEntries(std::u16string_view result);

/// True for the attributes whose values are numbers ("offset", "offset2", "length", "count",
/// "n"), written as JSON numbers.
bool IsNumericAttribute(std::u16string_view attribute);

} // namespace tool
