// UTF-8 as the files we read must hold it.
#pragma once

#include <cstddef>
#include <string_view>

namespace trelvash {

/// The index of the first byte of `text` that does not begin or continue a well-formed
/// UTF-8 character (RFC 3629: no overlong forms, no surrogates U+D800..U+DFFF, nothing
/// beyond U+10FFFF), or npos when the whole text is UTF-8. A character cut off by the end
/// of the text is refused at its first byte.
std::size_t FirstInvalidUtf8(std::string_view text);

}  // namespace trelvash
