// Value cleaning: the text of a printed field from the lines found for it, by the field's kind.
#include "docuvio/readers/dates.h"
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

namespace docuvio::visual {

namespace {

// White space and " :.-" at either end of a value are no part of it.
QString trim_value(QStringView line) {
    const auto trimmed = [](QChar c) {
        return text::is_space(c.unicode()) || QStringView(u" :.-").contains(c);
    };
    qsizetype b = 0, e = line.size();
    while (b < e && trimmed(line[b]))
        ++b;
    while (e > b && trimmed(line[e - 1]))
        --e;
    return line.mid(b, e - b).toString();
}

} // namespace

std::optional<QString> _clean(QStringView key, const QStringList& lines) {
    QStringList kept;
    for (const QString& line : lines)
        if (QString t = trim_value(line); !t.isEmpty())
            kept << t;
    if (kept.isEmpty())
        return std::nullopt;
    const std::optional<Field> field = find_field(key);
    if (field == Field::birth_date || field == Field::expiry_date || field == Field::issue_date) {
        // A guest's birth date never lies ahead: "12.03.40" is 1940, where an expiry would be 2040.
        const QString joined = kept.join(u' ');
        const auto date =
            field == Field::birth_date ? find_printed_birth_date(joined) : find_printed_date(joined);
        return date ? std::optional<QString>(date->iso()) : std::nullopt;
    }
    if (field == Field::document_number || field == Field::personal_number) {
        QString out;
        for (QChar c : text::upper(kept.front()))
            if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
                out += c;
        return out.size() >= 5 && out.size() <= 20 ? std::optional<QString>(out) : std::nullopt;
    }
    if (field == Field::sex) {
        const QString n = norm(kept.front());
        // The first letter decides, except for the words for "woman" that begin with M.
        if (n.startsWith(u"MUJER") || n.startsWith(u"MULHER"))
            return QStringLiteral("F");
        if (!n.isEmpty() && QStringView(u"MFXH").contains(n.front()))
            return QString(n.front());
        return std::nullopt;
    }
    if (field == Field::address || field == Field::place_of_birth)
        return kept.join(u", ");
    return kept.join(u' ');
}

} // namespace docuvio::visual
