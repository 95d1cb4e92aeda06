// OCR boxes through the printed-label reader: the label of each box, then the fields of the page.
#include "fuzz_input.h"

#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using namespace docuvio;

// A label as a pattern over normal forms: the OCR may lose any of its blanks.
QString label_pattern(std::string_view label) {
    QString p;
    for (const char c : label)
        p += c == ' ' ? QStringLiteral(" ?") : QRegularExpression::escape(QString(QChar::fromLatin1(c)));
    return p;
}

// Any label of field `key`, as a pattern.
QString labels_of(Field key) {
    QStringList alternatives;
    for (const visual::LabelEntry& e : visual::ALL_LABELS)
        if (e.key == key)
            alternatives << label_pattern(e.label);
    return "(?:" + alternatives.join(u'|') + ")";
}

// The label that the normal form of `text` begins with, found the slow way; "" when there is none. A
// label may have lost its blanks, and up to two more labels of its field may be glued to it (its
// translations, the "/" between them lost or read as I, L or 1); failing every label, the whole text
// may be a label of at least six letters whose last letter was clipped.
QString label_by_norm(const QString& text) {
    struct Pattern {
        QRegularExpression re;
        QString key;
    };
    static const auto patterns = [] {
        std::vector<Pattern> whole, clipped;
        for (const visual::LabelEntry& e : visual::ALL_LABELS) {
            const QString key = field_key(e.key);
            whole.push_back({QRegularExpression("^" + label_pattern(e.label) + "(?:[IL1]?" +
                                                labels_of(e.key) + "){0,2}(?=[ /]|$)"),
                             key});
            if (e.label.size() - static_cast<size_t>(std::count(e.label.begin(), e.label.end(), ' ')) >= 6)
                clipped.push_back(
                    {QRegularExpression("^" + label_pattern(e.label.substr(0, e.label.size() - 1)) + "$"),
                     key});
        }
        whole.insert(whole.end(), clipped.begin(), clipped.end());
        return whole;
    }();
    const QString n = visual::norm(text);
    for (const Pattern& p : patterns)
        if (p.re.match(n).hasMatch())
            return p.key;
    return {};
}

// The fewest letters read wrong, lost or added that turn `label` into some beginning of `text`, blanks
// left out of both.
int distance_to_a_beginning(const QString& label, const QString& text) {
    const QString a = QString(label).remove(u' '), b = QString(text).remove(u' ');
    std::vector<int> row(static_cast<size_t>(b.size()) + 1);
    std::iota(row.begin(), row.end(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] = std::min(
                {up + 1, row[static_cast<size_t>(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return *std::min_element(row.begin(), row.end());
}

// Whether `text`, which begins with no label as printed, may be a misreading of a label of field `key`:
// a label of nine letters or more, with at most one letter misread up to 13 letters and two from 14 on,
// and one more where the text stands for a translation.
bool near_label(const QString& text, const QString& key) {
    const QString n = visual::norm(text);
    for (const visual::LabelEntry& e : visual::ALL_LABELS) {
        if (field_key(e.key) != key)
            continue;
        const QString label = text::latin1(e.label);
        const qsizetype letters = label.size() - label.count(u' ');
        if (letters >= 9 && distance_to_a_beginning(label, n) <= (letters >= 14 ? 2 : 1) + 1)
            return true;
    }
    return false;
}

bool is_known_key(const QString& key) {
    return std::any_of(visual::LABELS.begin(), visual::LABELS.end(),
                       [&](const visual::LabelGroup& g) { return key == field_key(g.key); });
}

void check_field(const QString& key, const FieldValue& value) {
    fuzz::require(is_known_key(key) && key != u"parents", "only the fields of the label table are read");
    fuzz::require(value.is_text() && !value.text().isEmpty(), "a field read is a non-empty text");
    const QString v = value.text();
    if (key.endsWith(u"_date"))
        fuzz::require(fuzz::is_iso_date(v), "a printed date is a calendar date YYYY-MM-DD");
    if (key == u"document_number" || key == u"personal_number") {
        static const QRegularExpression number(QStringLiteral("^[A-Z0-9]{5,20}$"));
        fuzz::require(number.match(v).hasMatch(), "a number is 5 to 20 capitals and digits");
    }
    if (key == u"sex")
        fuzz::require(v.size() == 1 && QStringView(u"MFXH").contains(v[0]), "the sex is one letter");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    const std::vector<TextBox> boxes = fuzz::boxes(data, size);
    for (const TextBox& box : boxes) {
        const auto match = visual::match_label(box.text);
        const QString printed = label_by_norm(box.text);
        if (!printed.isEmpty() || !match)
            fuzz::require((match ? match->key : QString()) == printed,
                          "a text matches the label its normal form begins with");
        else
            fuzz::require(near_label(box.text, match->key), "a text read as a label is near its spelling");
    }
    for (const auto& [key, value] : visual::extract_visual_fields(boxes))
        check_field(key, value);
    return 0;
}
