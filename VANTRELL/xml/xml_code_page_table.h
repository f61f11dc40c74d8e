// The code-page alias table of the XML file mode's encoding names (generated data, see the .cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace xml::detail {

/// Number of hash buckets; a lower-case name lies in bucket (sum of its UTF-16 units) % 155.
inline constexpr std::size_t kCodePageBucketCount = 155;

/// Each bucket concatenates its entries: the name length n as two decimal digits, the code page
/// as five decimal digits, then the n characters of the lower-case name ("0628591latin1").
extern const std::u16string_view kCodePageBuckets[kCodePageBucketCount];

/// A code page and the encoding name that a file saved in it declares.
struct PreferredName {
    unsigned codePage;
    std::u16string_view name;
};

/// Every code page of the alias table with its preferred name, in ascending code-page order.
extern const std::span<const PreferredName> kPreferredNames;

} // namespace xml::detail
