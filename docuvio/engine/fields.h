#pragma once
// The field catalogue: the rows shown for a reading, in the display order and with the Spanish labels
// of the field table (readers/field_keys.h), what a document of a given type and country should carry,
// and the record that the image mode prints for one reading.
#include "docuvio/engine/scan_result.h"
#include "docuvio/readers/fieldmap.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace docuvio::fields {

// The name fields the window shows as header tiles rather than rows.
inline const QStringList HEADER_FIELDS = {field_key(Field::given_names), field_key(Field::surname)};

// Pseudo key that missing_fields adds while the document has no valid MRZ or parsed barcode.
inline const QString VALIDATION = QStringLiteral("validation");

// One row to show: field key, label, display text.
struct DisplayRow {
    QString key;
    QString label;
    QString value;

    friend bool operator==(const DisplayRow&, const DisplayRow&) = default;
};

// The display text of a value: "Sí"/"No" for yes/no, the spelled-out sex, "" for an absent value.
QString display_value(QStringView key, const FieldValue& value);

// The rows to show, labelled keys first in the field table's order, then the map's other keys in map
// order under their own names; fields shown nowhere or in the record only, excluded and empty fields
// are left out.
std::vector<DisplayRow> ordered_fields(const FieldMap& fields, const QStringList& exclude = {});

// The keys this document should carry, by its type and country.
QStringList expected_fields(const FieldMap& fields);

// The expected keys still empty, then VALIDATION when the document is not validated.
QStringList missing_fields(const FieldMap& fields, bool validated);

// The Spanish labels of keys (the key itself when it has none).
QStringList missing_labels(const QStringList& keys);

// The record of one reading as the image mode prints it: every field but those shown nowhere.
nlohmann::ordered_json as_dict(const scanner::ScanResult& result);

// as_dict's record as printed: two-space indent, raw UTF-8, one line feed after it.
std::string as_json(const scanner::ScanResult& result);

} // namespace docuvio::fields
