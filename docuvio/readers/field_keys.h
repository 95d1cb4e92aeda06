#pragma once
// The field keys that readings are written under: one row a key, with its name (as a FieldMap and the
// printed JSON record write it), its Spanish label and where it is shown. The labelled rows come in
// display order. Field maps stay keyed by text, so a key the table lacks (AAMVA's other elements:
// "height", "eye_color", "document_discriminator") passes through by its name: shown under that name,
// after every labelled row.
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace docuvio {

enum class Field {
    // With a Spanish label, in display order.
    document_type,
    issuing_country_name,
    surname,
    given_names,
    middle_name,
    document_number,
    personal_number,
    address,
    city,
    state,
    postal_code,
    birth_date,
    place_of_birth,
    sex,
    nationality_name,
    issue_date,
    expiry_date,
    expired,
    procedure_number,
    copy,
    optional_data,
    dates_found,
    issuing_country,
    nationality,
    document_code,
    format,
    source,
    // Without one.
    valid,     // whether an MRZ reading passed its checks
    checks,    // an MRZ reading's check name -> passed; taken out before a map is shown
    raw_lines, // an MRZ reading's lines
    parents,   // a printed label that is read only so its line is no other field's value
};

// Where a field is shown.
enum class Shown {
    everywhere,  // as a row (window, camera loop) and in the record the command line prints
    record_only, // in the record only: an MRZ reading's technical keys
    nowhere,     // neither: the number and the expiry date show only inside the raw texts and as
                 // `expired`; the format, the source and the document code are technical
};

struct FieldInfo {
    Field field;
    std::string_view name; // the key as written in a FieldMap and the record
    const char* label;     // Spanish, UTF-8; nullptr: a row shows the name itself
    Shown shown;
};

inline constexpr FieldInfo FIELDS[] = {
    {Field::document_type, "document_type", "Tipo de documento", Shown::everywhere},
    {Field::issuing_country_name, "issuing_country_name", "País emisor", Shown::everywhere},
    {Field::surname, "surname", "Apellidos", Shown::everywhere},
    {Field::given_names, "given_names", "Nombre", Shown::everywhere},
    {Field::middle_name, "middle_name", "Segundo nombre", Shown::everywhere},
    {Field::document_number, "document_number", "Nº de documento", Shown::nowhere},
    {Field::personal_number, "personal_number", "Nº personal / DNI", Shown::everywhere},
    {Field::address, "address", "Domicilio", Shown::everywhere},
    {Field::city, "city", "Ciudad", Shown::everywhere},
    {Field::state, "state", "Estado / provincia", Shown::everywhere},
    {Field::postal_code, "postal_code", "Código postal", Shown::everywhere},
    {Field::birth_date, "birth_date", "Fecha de nacimiento", Shown::everywhere},
    {Field::place_of_birth, "place_of_birth", "Lugar de nacimiento", Shown::everywhere},
    {Field::sex, "sex", "Sexo", Shown::everywhere},
    {Field::nationality_name, "nationality_name", "Nacionalidad", Shown::everywhere},
    {Field::issue_date, "issue_date", "Fecha de expedición", Shown::everywhere},
    {Field::expiry_date, "expiry_date", "Fecha de caducidad", Shown::nowhere},
    {Field::expired, "expired", "Caducado", Shown::everywhere},
    {Field::procedure_number, "procedure_number", "Nº de trámite", Shown::everywhere},
    {Field::copy, "copy", "Ejemplar", Shown::everywhere},
    {Field::optional_data, "optional_data", "Datos opcionales", Shown::everywhere},
    {Field::dates_found, "dates_found", "Fechas detectadas", Shown::everywhere},
    {Field::issuing_country, "issuing_country", "Código país emisor", Shown::everywhere},
    {Field::nationality, "nationality", "Código nacionalidad", Shown::everywhere},
    {Field::document_code, "document_code", "Código de documento", Shown::nowhere},
    {Field::format, "format", "Formato", Shown::nowhere},
    {Field::source, "source", "Origen de datos", Shown::nowhere},
    {Field::valid, "valid", nullptr, Shown::record_only},
    {Field::checks, "checks", nullptr, Shown::record_only},
    {Field::raw_lines, "raw_lines", nullptr, Shown::nowhere},
    {Field::parents, "parents", nullptr, Shown::everywhere},
};

// The row of a field.
constexpr const FieldInfo& field_info(Field f) { return FIELDS[static_cast<std::size_t>(f)]; }

// The name of a field, for tables built at compile time.
constexpr std::string_view field_name(Field f) { return field_info(f).name; }

// The name of a field as a FieldMap key; made once, valid for the life of the program.
const QString& field_key(Field f);

// The field a key names; absent for a key the table lacks.
std::optional<Field> find_field(QStringView key);

// Where the field a key names is shown; everywhere for a key the table lacks.
Shown where_shown(QStringView key);

// The Spanish label of the field a key names (UTF-8); nullptr for a key without one.
const char* label_of(QStringView key);

} // namespace docuvio
