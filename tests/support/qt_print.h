#pragma once
// Qt texts in tests: UTF-8 literals as QString, and GoogleTest printing them readably in failure
// messages.
#include <QString>
#include <QStringList>

#include <ostream>

inline QString u8(const char* utf8) { return QString::fromUtf8(utf8); }

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}
