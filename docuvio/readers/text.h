#pragma once
// The text rules every reader shares. Counts and slices are in code points, upper case is the full
// Unicode mapping, and white space includes the separators 0x1C-0x1F that barcode payloads carry.
#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace docuvio::text {

// Unicode white space (QChar::isSpace) plus the file/group/record/unit separators 0x1C-0x1F.
bool is_space(char32_t c);

// Removes white space (is_space) from both ends.
QString strip(QStringView s);
// Removes every character of `chars` from both ends (and nothing else).
QString strip(QStringView s, QStringView chars);
QString lstrip(QStringView s, QStringView chars);
QString rstrip(QStringView s, QStringView chars);

std::u32string to_u32(QStringView s);
QString from_u32(std::u32string_view s);

// A view of the program's own ASCII tables (keys, labels) as Qt text: compares without a copy and
// converts to QString where one is needed.
inline QLatin1String latin1(std::string_view s) {
    return QLatin1String(s.data(), static_cast<qsizetype>(s.size()));
}

// Number of code points (a character outside the BMP counts once).
qsizetype length(QStringView s);

// s[start:stop] in code points with the clamping of a slice: negative indices count from the end,
// out-of-range bounds shrink to the text, a reversed range gives "". Never fails.
QString slice(QStringView s, qsizetype start, qsizetype stop);
QString slice(QStringView s, qsizetype start);

// Full Unicode upper case: one character may become several ("ß" -> "SS").
QString upper(QStringView s);

// Decimal digit of any script (general category Nd).
bool is_digit(char32_t c);
// Non-empty and made of decimal digits only.
bool is_all_digits(QStringView s);
// The integer written by an all-digits text, digits of any script; absent for anything else or
// for a value beyond 18 digits.
std::optional<long long> to_int(QStringView s);

// Letter or number of any script.
bool is_alnum(char32_t c);

// Compatibility decomposition (NFKD) with every combining mark dropped: "Łódź" keeps "Ł", loses accents.
QString fold_marks(QStringView s);

} // namespace docuvio::text
