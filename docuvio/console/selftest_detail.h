#pragma once
// Module-private parts of the self-test, exposed for its tests.
#include <QStringList>

#include <string>

namespace docuvio::cli {

// A list written as "['a', 'b']"; items quoted and escaped like a Python literal.
std::string _format_list(const QStringList& items);

} // namespace docuvio::cli
