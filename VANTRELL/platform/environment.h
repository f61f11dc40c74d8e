// The process environment: expansion of %NAME% references.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Replaces every %NAME% in text by the value of the environment variable NAME, as Windows does:
/// a reference to a variable that is not set is kept as it stands (and scanning goes on after
/// it), and a '%' without a closing one is kept too.
std::u16string ExpandEnvironmentStrings(std::u16string_view text);

} // namespace platform
