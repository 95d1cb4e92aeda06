/*
 * Turns one reading's fields into what people and programs see: display rows, the keys still
 * wanting, and a JSON record. For rows, ordered_fields filters the map and passes each kept value
 * through display_value. For the record, as_json dumps what as_dict builds, and as_dict writes the
 * values through to_json and derives its list of gaps from expected_fields, by way of
 * missing_fields and missing_labels. The functions keep no state between calls and leave their
 * arguments unchanged.
 */
#include "docuvio/engine/fields.h"

#include "docuvio/readers/text.h"

namespace docuvio::fields {

namespace {

const QString kValidationLabel = QString::fromUtf8("validación (MRZ o código de barras)");

QString yes_no(bool b) { return b ? QString::fromUtf8("Sí") : QStringLiteral("No"); }

// The text form of any value, for the few that are not text.
QString text_form(const FieldValue& value) {
    if (value.is_bool())
        return yes_no(value.as_bool());
    if (value.is_list())
        return value.list().join(QStringLiteral(", "));
    if (value.is_checks()) {
        QStringList parts;
        for (const auto& [name, passed] : value.checks())
            parts << name + QStringLiteral(": ") + yes_no(passed);
        return parts.join(QStringLiteral(", "));
    }
    return value.text();
}

// Rows leave out only absent values and empty text: `expired` false still reads "No".
bool blank_for_rows(const FieldValue* value) {
    // An empty list or an empty set of checks is not blank here, so it still gets a row, with
    // empty text.
    return !value || value->is_null() || (value->is_text() && value->text().isEmpty());
}

bool present(const FieldMap& fields, QStringView key) {
    const FieldValue* v = fields.find(key);
    return v && !v->is_empty();
}

nlohmann::ordered_json to_json(const FieldValue& value) {
    // std::visit picks the overload by the stored type at compile time. A new stored type needs
    // its own overload: an int, for one, would convert silently to the bool one.
    struct Visitor {
        nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
        nlohmann::ordered_json operator()(bool b) const { return b; }
        nlohmann::ordered_json operator()(const QString& s) const { return s.toStdString(); }
        nlohmann::ordered_json operator()(const QStringList& l) const {
            // Starting from an explicit array makes an empty list print as [] and not as null; the
            // object for checks below does the same with {}.
            auto out = nlohmann::ordered_json::array();
            for (const QString& s : l)
                out.push_back(s.toStdString());
            return out;
        }
        nlohmann::ordered_json operator()(const Checks& checks) const {
            auto out = nlohmann::ordered_json::object();
            for (const auto& [name, passed] : checks)
                out[name.toStdString()] = passed;
            return out;
        }
    };
    return std::visit(Visitor{}, value.storage());
}

} // namespace

QString display_value(QStringView key, const FieldValue& value) {
    if (value.is_bool())
        return yes_no(value.as_bool());
    if (value.is_null())
        return QString();
    // Only the exact texts M, F and X are spelled out; any other text falls through and is shown
    // as it was read.
    if (find_field(key) == Field::sex && value.is_text()) {
        const QString s = value.text();
        if (s == u"M")
            return QStringLiteral("Masculino (M)");
        if (s == u"F")
            return QStringLiteral("Femenino (F)");
        if (s == u"X")
            return QStringLiteral("No especificado (X)");
    }
    return text_form(value);
}

std::vector<DisplayRow> ordered_fields(const FieldMap& fields, const QStringList& exclude) {
    // An MRZ often repeats the personal number in its optional data; one row is enough.
    const FieldValue* optional = fields.find(Field::optional_data);
    const FieldValue* personal = fields.find(Field::personal_number);
    // Two empty values do not count as a repeat. When the values match, the row dropped is the
    // optional data, so the number appears under the personal number's label.
    const bool repeated = optional && !optional->is_empty() && personal && *optional == *personal;
    const auto skipped = [&](const QString& key) {
        return where_shown(key) != Shown::everywhere || exclude.contains(key) ||
               (repeated && key == field_key(Field::optional_data));
    };

    std::vector<DisplayRow> rows;
    for (const FieldInfo& info : FIELDS) {
        const QString& key = field_key(info.field);
        const FieldValue* value = fields.find(info.field);
        if (!info.label || skipped(key) || blank_for_rows(value))
            continue;
        rows.push_back({key, QString::fromUtf8(info.label), display_value(key, *value)});
    }
    for (const auto& [key, value] : fields) {
        // A key with a label had its turn in the loop over the table, so passing it over here
        // keeps it from appearing twice.
        if (label_of(key) || skipped(key) || blank_for_rows(&value))
            continue;
        rows.push_back({key, key, display_value(key, value)});
    }
    return rows;
}

// Five keys are expected of every document, and the type and country add more. A Spanish document
// without a P or V code ends with eight (address, personal number and place of birth added), a
// Spanish passport with six, a foreign passport with five.
QStringList expected_fields(const FieldMap& fields) {
    QStringList out;
    for (const Field f :
         {Field::given_names, Field::surname, Field::birth_date, Field::sex, Field::nationality_name})
        out << field_key(f);
    const QString code = text::upper(text_of(fields, Field::document_code));
    // Passports and visas carry no address; barcode payloads and printed readings have no code.
    const bool travel = code.startsWith(u'P') || code.startsWith(u'V');
    if (!travel)
        out << field_key(Field::address);

    // The nationality decides only when the issuing country is unknown.
    QString country = text_of(fields, Field::issuing_country);
    if (country.isEmpty())
        country = text_of(fields, Field::nationality);
    // The country's name is tested apart from the code, so a name containing ESPAÑA is enough even
    // when the code is empty or different.
    const bool spanish =
        text::upper(country) == u"ESP" ||
        text::upper(text_of(fields, Field::issuing_country_name)).contains(QString::fromUtf8("ESPAÑA"));
    if (spanish) {
        out << field_key(Field::personal_number);
        if (!travel)
            out << field_key(Field::place_of_birth);
    }
    return out;
}

QStringList missing_fields(const FieldMap& fields, bool validated) {
    QStringList out;
    for (const QString& key : expected_fields(fields)) {
        // The nationality's code stands in for its name: a reading with ESP but no spelled-out
        // name is not reported as lacking it.
        const bool have = present(fields, key) || (key == field_key(Field::nationality_name) &&
                                                   present(fields, field_key(Field::nationality)));
        if (!have)
            out << key;
    }
    if (!validated)
        out << VALIDATION;
    return out;
}

QStringList missing_labels(const QStringList& keys) {
    QStringList out;
    for (const QString& key : keys) {
        if (key == VALIDATION)
            out << kValidationLabel;
        else if (const char* label = label_of(key))
            out << QString::fromUtf8(label);
        else
            out << key;
    }
    return out;
}

nlohmann::ordered_json as_dict(const scanner::ScanResult& result) {
    const FieldMap full = result.fields();
    auto record = nlohmann::ordered_json::object();
    // Values as they are: no display conversion, empty values kept, `valid` printed.
    for (const auto& [key, value] : full) {
        // This filter is looser than the one for rows: fields meant for the record only pass here,
        // while ordered_fields drops them.
        if (where_shown(key) == Shown::nowhere)
            continue;
        record[key.toStdString()] = to_json(value);
    }
    // Written even when nothing is missing, as an empty array, whereas the keys below appear only
    // when they apply.
    auto missing = nlohmann::ordered_json::array();
    for (const QString& label : missing_labels(missing_fields(full, result.valid())))
        missing.push_back(label.toStdString());
    record["missing"] = std::move(missing);
    // base_fields takes the checks out of an MRZ's fields, so they are added here under their own
    // key, for a failing MRZ too.
    if (result.mrz)
        record["mrz_checks"] = to_json(FieldValue(result.mrz->checks));
    if (!result.barcodes.empty()) {
        auto codes = nlohmann::ordered_json::array();
        // Each inner pair of braces starts with a string, which makes the JSON library build an
        // object and not a nested array. Codes that parsed into no fields are listed as well.
        for (const auto& code : result.barcodes)
            codes.push_back({{"format", code.format.toStdString()}, {"text", code.text.toStdString()}});
        record["barcodes"] = std::move(codes);
    }
    // The raw lines go in when there is neither an MRZ nor a barcode with fields, even if printed
    // fields were read by label.
    if (!result.found())
        record["ocr_text"] = to_json(FieldValue(result.text_lines));
    return record;
}

std::string as_json(const scanner::ScanResult& result) {
    // Text from QString is always well-formed UTF-8; the replacing handler only guards the dump.
    return as_dict(result).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace docuvio::fields
