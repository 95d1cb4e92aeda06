#pragma once
// Module-private parts of the program's arguments, exposed for their tests.
#include <string>
#include <string_view>

namespace docuvio::platform {

// UTF-16 text as UTF-8; a surrogate without its partner becomes U+FFFD, as the system's own
// conversion does. Only Windows hands wide arguments; it is built everywhere so that it is tested.
std::string utf8_from_utf16(std::u16string_view text);

} // namespace docuvio::platform
