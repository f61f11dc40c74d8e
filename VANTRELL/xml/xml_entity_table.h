// The named character reference table of the XML engine (generated data, see the .cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace xml::detail {

/// Number of hash buckets; a lower-case name lies in bucket (sum of its UTF-16 units) % 130.
inline constexpr std::size_t kEntityBucketCount = 130;

/// Each bucket concatenates its entries: '0' + name length n (2 to 8), the code point as four
/// decimal digits, then the n characters of the lower-case name. Two entries under one name
/// (HTML 4.01 distinguishes them by letter case) stand side by side, the capital form first.
extern const std::u16string_view kEntityBuckets[kEntityBucketCount];

} // namespace xml::detail
