#include "docuvio/readers/barcodes_detail.h"
#include "docuvio/readers/dates.h"
#include "docuvio/readers/text.h"

#include <ZXing/ReadBarcode.h>

#include <climits>
#include <iterator>
#include <span>
#include <string>

namespace docuvio::barcodes {

namespace {

bool equals(std::u32string_view a, std::string_view ascii) {
    return a.size() == ascii.size() && std::equal(a.begin(), a.end(), ascii.begin());
}

const AamvaElement* find_element(std::u32string_view id) {
    for (const AamvaElement& e : AAMVA_FIELDS)
        if (equals(id, e.id))
            return &e;
    return nullptr;
}

bool is_capital(char32_t c) { return c >= U'A' && c <= U'Z'; }

// Where the element glued behind the header and the subfile designator starts ("...DLDAQ123" -> at
// "DAQ"): the last "DL" or "ID" followed by a known D-element, matches taken left to right without
// overlap; npos when there is none.
size_t glued_element(std::u32string_view segment) {
    size_t found = std::u32string_view::npos;
    for (size_t i = 0; i + 5 <= segment.size();) {
        const std::u32string_view subfile = segment.substr(i, 2);
        if ((equals(subfile, "DL") || equals(subfile, "ID")) && segment[i + 2] == U'D' &&
            is_capital(segment[i + 3]) && is_capital(segment[i + 4])) {
            if (find_element(segment.substr(i + 2, 3)))
                found = i + 2;
            i += 5;
        } else {
            ++i;
        }
    }
    return found;
}

// The characters an AAMVA payload is split at: CR, LF and RS, and the data element separator, record
// separator and segment terminator that its header declares in the three characters after "@" (a
// Massachusetts licence separates its elements with "|"). A declared letter, digit or blank is no
// separator: such a header is damaged, and splitting there would cut values apart.
QString aamva_separators(QStringView text) {
    QString separators = QStringLiteral("\r\n\x1e");
    const qsizetype at = text.indexOf(u'@');
    // An "@" behind the header word is part of a value; it declares nothing.
    if (at < 0 || text.first(at).contains(u"ANSI") || text.first(at).contains(u"AAMVA"))
        return separators;
    for (const QChar c : text.mid(at + 1, 3))
        if (!c.isLetterOrNumber() && !c.isSpace() && !c.isSurrogate() && !separators.contains(c))
            separators += c;
    return separators;
}

// Whether a payload names its holder or its document. A header without elements, or a run of empty
// "@"-separated parts, parses into a map that says nothing about anyone: that is no reading, and
// passing it on would make an empty card count as a valid document.
bool names_someone(const FieldMap& m) {
    for (const Field key : {Field::surname, Field::given_names, Field::document_number})
        if (!text_of(m, key).isEmpty())
            return true;
    return false;
}

} // namespace

std::vector<BarcodeRecord> read_barcodes(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.dims != 2 || bgr.type() != CV_8UC3 || bgr.step[0] > static_cast<size_t>(INT_MAX))
        return {};
    ZXing::Results results;
    try {
        // The row stride lets a ROI of a larger frame be read in place.
        const ZXing::ImageView view(bgr.data, bgr.cols, bgr.rows, ZXing::ImageFormat::BGR,
                                    static_cast<int>(bgr.step[0]));
        // zxing-cpp 1.4 aborts the process (a failed assertion) when a linear code read at full size
        // meets itself again in the downscaled copy: a licence back with a Code 128 beside its
        // PDF417 did it. Linear codes are read without the downscaled copies, everything else with
        // the library's defaults; the order stays the library's own, two-dimensional codes first.
        results =
            ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::MatrixCodes));
        ZXing::Results linear = ZXing::ReadBarcodes(
            view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::LinearCodes).setTryDownscale(false));
        results.insert(results.end(), std::make_move_iterator(linear.begin()),
                       std::make_move_iterator(linear.end()));
    } catch (...) {
        return {};
    }
    std::vector<BarcodeRecord> records;
    records.reserve(results.size());
    for (const ZXing::Result& r : results)
        records.push_back(
            _record(QString::fromLatin1(ZXing::ToString(r.format())), QString::fromStdWString(r.text())));
    return records;
}

BarcodeRecord _record(const QString& format, const QString& text) {
    BarcodeRecord record;
    record.format = format.mid(format.lastIndexOf(u'.') + 1);
    record.text = text;
    record.parsed = parse_aamva(record.text);
    if (!record.parsed)
        record.parsed = parse_argentina_dni(record.text);
    return record;
}

QString _aamva_date(QStringView s, QStringView country) {
    const QString t = text::strip(s);
    const auto date = date_of_eight_digits(t, country == u"CAN" ? EightDigits::year_month_day
                                                                : EightDigits::month_day_year);
    return date ? date->iso() : t;
}

std::optional<FieldMap> parse_aamva(QStringView text) {
    const QString head = text::slice(text, 0, 40);
    if (!head.contains(u"ANSI") && !head.contains(u"AAMVA"))
        return std::nullopt;
    const QString separators = aamva_separators(text);
    auto is_separator = [&](QChar c) { return separators.contains(c); };
    FieldMap m;
    m.set(Field::format, "AAMVA PDF417");
    m.set(Field::document_type, "Permiso de conducir / ID (EE. UU./Canadá)");

    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        const std::u32string segment = text::to_u32(text::strip(text.mid(i, end - i)));
        i = end;
        while (i < text.size() && is_separator(text[i]))
            ++i;

        std::u32string_view element = segment;
        if (!find_element(element.substr(0, 3)))
            if (const size_t start = glued_element(element); start != std::u32string_view::npos)
                element = element.substr(start);
        const AamvaElement* known = find_element(element.substr(0, 3));
        if (!known)
            continue;
        const QString value = text::strip(text::from_u32(element.substr(3)));
        if (!value.isEmpty())
            m.set(text::latin1(known->key), value);
    }

    const FieldValue* nationality = m.find(Field::nationality);
    const QString country = nationality ? nationality->text() : QStringLiteral("USA");
    for (const Field key : {Field::birth_date, Field::expiry_date, Field::issue_date})
        if (FieldValue* v = m.find(key))
            *v = _aamva_date(v->text(), country);
    if (FieldValue* sex = m.find(Field::sex)) {
        if (sex->text() == u"1")
            *sex = "M";
        else if (sex->text() == u"2")
            *sex = "F";
    }
    m.set(Field::issuing_country, country);
    if (const FieldValue* expiry = m.find(Field::expiry_date))
        if (const auto date = from_iso_format(expiry->text()))
            m.set(Field::expired, is_expired(*date));
    return names_someone(m) ? std::optional<FieldMap>(std::move(m)) : std::nullopt;
}

QString ddmmyyyy(QStringView s) { return day_month_year_as_iso(s).value_or(text::strip(s)); }

namespace {

// Where each field of a DNI payload sits: the "@"-separated part it is read from, in map order.
struct DniField {
    Field key;
    int part;
    bool date;
};

constexpr DniField kCurrentDni[] = {
    {Field::procedure_number, 0, false}, {Field::surname, 1, false},
    {Field::given_names, 2, false},      {Field::sex, 3, false},
    {Field::document_number, 4, false},  {Field::copy, 5, false},
    {Field::birth_date, 6, true},        {Field::issue_date, 7, true},
};
constexpr DniField kOldDni[] = {
    {Field::document_number, 1, false}, {Field::surname, 4, false},   {Field::given_names, 5, false},
    {Field::nationality, 6, false},     {Field::birth_date, 7, true}, {Field::sex, 8, false},
    {Field::issue_date, 9, true},
};

std::optional<FieldMap> dni_map(const QList<QStringView>& parts, const char* format,
                                std::span<const DniField> layout) {
    FieldMap m;
    m.set(Field::format, format);
    m.set(Field::document_type, "DNI (Argentina)");
    m.set(Field::issuing_country, "ARG");
    for (const DniField& f : layout)
        m.set(f.key, f.date ? ddmmyyyy(parts[f.part]) : text::strip(parts[f.part]));
    return names_someone(m) ? std::optional<FieldMap>(std::move(m)) : std::nullopt;
}

} // namespace

std::optional<FieldMap> parse_argentina_dni(QStringView text) {
    const QList<QStringView> parts = text.split(u'@');
    if (parts.size() < 8)
        return std::nullopt;
    const bool numbered = text::is_all_digits(text::strip(parts[0]));
    // Some current cards end their payload at the issue date, in eight parts: read as the current
    // layout when part 6 holds a date, as its birth date does.
    if (numbered && (parts.size() >= 9 || (parts.size() == 8 && day_month_year_as_iso(parts[6]))))
        return dni_map(parts, "PDF417 DNI Argentina", kCurrentDni);
    if (parts.size() >= 15)
        return dni_map(parts, "PDF417 DNI Argentina (antiguo)", kOldDni);
    return std::nullopt;
}

} // namespace docuvio::barcodes
