#pragma once
// The field catalogue: every key a reading can hold, its Spanish label and display order, the keys
// never shown, what a document of a given type and country should carry, and the record that the
// image mode prints for one reading.
#include "docuvio/engine/scan_result.h"
#include "docuvio/readers/fieldmap.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace docuvio::fields {

// Key -> Spanish label, in display order.
inline const OrderedMap<QString> FIELD_LABELS = {
    {QStringLiteral("document_type"), QString::fromUtf8("Tipo de documento")},
    {QStringLiteral("issuing_country_name"), QString::fromUtf8("País emisor")},
    {QStringLiteral("surname"), QString::fromUtf8("Apellidos")},
    {QStringLiteral("given_names"), QString::fromUtf8("Nombre")},
    {QStringLiteral("middle_name"), QString::fromUtf8("Segundo nombre")},
    {QStringLiteral("document_number"), QString::fromUtf8("Nº de documento")},
    {QStringLiteral("personal_number"), QString::fromUtf8("Nº personal / DNI")},
    {QStringLiteral("address"), QString::fromUtf8("Domicilio")},
    {QStringLiteral("city"), QString::fromUtf8("Ciudad")},
    {QStringLiteral("state"), QString::fromUtf8("Estado / provincia")},
    {QStringLiteral("postal_code"), QString::fromUtf8("Código postal")},
    {QStringLiteral("birth_date"), QString::fromUtf8("Fecha de nacimiento")},
    {QStringLiteral("place_of_birth"), QString::fromUtf8("Lugar de nacimiento")},
    {QStringLiteral("sex"), QString::fromUtf8("Sexo")},
    {QStringLiteral("nationality_name"), QString::fromUtf8("Nacionalidad")},
    {QStringLiteral("issue_date"), QString::fromUtf8("Fecha de expedición")},
    {QStringLiteral("expiry_date"), QString::fromUtf8("Fecha de caducidad")},
    {QStringLiteral("expired"), QString::fromUtf8("Caducado")},
    {QStringLiteral("procedure_number"), QString::fromUtf8("Nº de trámite")},
    {QStringLiteral("copy"), QString::fromUtf8("Ejemplar")},
    {QStringLiteral("optional_data"), QString::fromUtf8("Datos opcionales")},
    {QStringLiteral("dates_found"), QString::fromUtf8("Fechas detectadas")},
    {QStringLiteral("issuing_country"), QString::fromUtf8("Código país emisor")},
    {QStringLiteral("nationality"), QString::fromUtf8("Código nacionalidad")},
    {QStringLiteral("document_code"), QString::fromUtf8("Código de documento")},
    {QStringLiteral("format"), QString::fromUtf8("Formato")},
    {QStringLiteral("source"), QString::fromUtf8("Origen de datos")},
};

// Keys never listed as rows nor printed in the record. The document number is shown only inside the
// raw texts, the expiry date only as `expired` and as its check.
inline const QSet<QString> HIDDEN_FIELDS = {
    QStringLiteral("format"),      QStringLiteral("source"),          QStringLiteral("document_code"),
    QStringLiteral("expiry_date"), QStringLiteral("document_number"),
};

// The name fields the window shows as header tiles rather than rows.
inline const QStringList HEADER_FIELDS = {QStringLiteral("given_names"), QStringLiteral("surname")};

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

// The rows to show, catalogue keys first in catalogue order, then the map's other keys in map order;
// hidden, technical, excluded and empty fields are left out.
std::vector<DisplayRow> ordered_fields(const FieldMap& fields, const QStringList& exclude = {});

// The keys this document should carry, by its type and country.
QStringList expected_fields(const FieldMap& fields);

// The expected keys still empty, then VALIDATION when the document is not validated.
QStringList missing_fields(const FieldMap& fields, bool validated);

// The Spanish labels of keys (the key itself when it has none).
QStringList missing_labels(const QStringList& keys);

// The record of one reading as the image mode prints it.
nlohmann::ordered_json as_dict(const scanner::ScanResult& result);

// as_dict's record as printed: two-space indent, raw UTF-8, one line feed after it.
std::string as_json(const scanner::ScanResult& result);

} // namespace docuvio::fields
