#pragma once
// The printed labels the visual reader knows (Spanish, English, French, Italian, German, Portuguese,
// Polish, Dutch, Romanian, Hungarian, Finnish, Czech and a few more), grouped by the field they name,
// and the same labels as one list, longest first, in which a text's label is looked up. Every label
// is stored in normal form (norm), in which printed texts are compared with it.
#include "docuvio/readers/field_keys.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

namespace docuvio::visual {

inline constexpr std::string_view kAddress[] = {
    "DOMICILIO",
    "DIRECCION DE RESIDENCIA",
    "DIRECCION",
    "LUGAR DE DOMICILIO",
    "RESIDENCIA",
    "ADDRESS",
    "RESIDENCE",
    "ADRESSE",
    "DOMICILE",
    "INDIRIZZO",
    "RESIDENZA",
    "ANSCHRIFT",
    "WOHNORT",
    "WOHNSITZ",
    "MORADA",
    "ENDERECO",
    "ADRES ZAMELDOWANIA",
    "ADRES",
    "WOONADRES",
    "DOMICILIU",
    "ADRESA",
    "LAKCIM",
    "OSOITE",
    "BOPAL",
};
inline constexpr std::string_view kPlaceOfBirth[] = {
    "LUGAR DE NACIMIENTO", "PLACE OF BIRTH",      "LIEU DE NAISSANCE", "LUOGO DI NASCITA",
    "GEBURTSORT",          "LOCAL DE NASCIMENTO", "NATURALIDADE",      "MIEJSCE URODZENIA",
    "GEBOORTEPLAATS",      "LOC NASTERE",         "MISTO NAROZENI",
};
inline constexpr std::string_view kParents[] = {
    "HIJO/A DE", "HIJO / A DE", "HIJO DE", "HIJA DE", "FILIACION", "FILIACAO", "PADRES",
};
inline constexpr std::string_view kSurname[] = {
    "PRIMER APELLIDO", "APELLIDOS",    "APELLIDO", "SURNAME", "FAMILY NAME", "NOM DE FAMILLE", "COGNOME",
    "NACHNAME",        "FAMILIENNAME", "APELIDOS", "APELIDO", "NAZWISKO",    "ACHTERNAAM",     "NOM",
};
inline constexpr std::string_view kGivenNames[] = {
    "NOMBRES",  "NOMBRE",  "GIVEN NAMES", "GIVEN NAME", "FORENAMES", "FIRST NAME", "PRENOMS",   "PRENOM",
    "VORNAMEN", "VORNAME", "NOME",        "NOMES",      "IMIONA",    "IMIE",       "VOORNAMEN",
};
inline constexpr std::string_view kBirthDate[] = {
    "FECHA DE NACIMIENTO", "FECHA NACIMIENTO",   "DATE OF BIRTH",  "DATE DE NAISSANCE", "DATA DI NASCITA",
    "GEBURTSDATUM",        "DATA DE NASCIMENTO", "DATA URODZENIA", "GEBOORTEDATUM",
};
inline constexpr std::string_view kExpiryDate[] = {
    "VALIDO HASTA",     "FECHA DE CADUCIDAD", "FECHA DE VENCIMIENTO",
    "VALIDEZ",          "DATE OF EXPIRY",     "EXPIRY DATE",
    "EXPIRY",           "VALID UNTIL",        "DATE D EXPIRATION",
    "VALABLE JUSQU AU", "SCADENZA",           "GULTIG BIS",
    "VALIDADE",         "TERMIN WAZNOSCI",    "DATA WAZNOSCI",
};
inline constexpr std::string_view kIssueDate[] = {
    "FECHA DE EXPEDICION", "FECHA DE EMISION",  "DATE OF ISSUE",   "DATE DE DELIVRANCE", "DATA DI EMISSIONE",
    "DATA DI RILASCIO",    "AUSSTELLUNGSDATUM", "DATA DE EMISSAO", "DATA WYDANIA",
};
inline constexpr std::string_view kNationality[] = {
    "NACIONALIDAD",        "NATIONALITY",   "NATIONALITE",  "CITTADINANZA",
    "STAATSANGEHORIGKEIT", "NACIONALIDADE", "OBYWATELSTWO", "NATIONALITEIT",
};
inline constexpr std::string_view kSex[] = {"SEXO", "SEX", "SEXE", "SESSO", "GESCHLECHT", "PLEC", "GESLACHT"};
inline constexpr std::string_view kPersonalNumber[] = {
    "DNI NUM",
    "DNI",
    "NIE",
    "PERSONAL NO",
    "PERSONAL NUMBER",
    "NUMERO PERSONAL",
    "NUMERO DE IDENTIFICACION",
    "PERSONENKENNZIFFER",
};
inline constexpr std::string_view kDocumentNumber[] = {
    "NUM SOPORTE", "NUMERO DE SOPORTE", "NUMERO DE DOCUMENTO", "NO DE DOCUMENTO",
    "DOCUMENT NO", "DOCUMENT NUMBER",   "PASSPORT NO",         "PASSPORT NUMBER",
    "CARD NO",     "N DU DOCUMENT",     "NUMERO DOCUMENTO",    "DOKUMENTNUMMER",
};

// The printed labels of one field, in the order they are tried on equal length.
struct LabelGroup {
    Field key;
    std::span<const std::string_view> labels;
};

// Every label, grouped by field key. `parents` is recognised only so its line is never taken for
// another field's value.
inline constexpr auto LABELS = std::to_array<LabelGroup>({
    {Field::address, kAddress},
    {Field::place_of_birth, kPlaceOfBirth},
    {Field::parents, kParents},
    {Field::surname, kSurname},
    {Field::given_names, kGivenNames},
    {Field::birth_date, kBirthDate},
    {Field::expiry_date, kExpiryDate},
    {Field::issue_date, kIssueDate},
    {Field::nationality, kNationality},
    {Field::sex, kSex},
    {Field::personal_number, kPersonalNumber},
    {Field::document_number, kDocumentNumber},
});

struct LabelEntry {
    std::string_view label;
    Field key;
};

// How many labels there are, counted from the table rather than typed beside it.
constexpr std::size_t label_count() {
    std::size_t n = 0;
    for (const LabelGroup& group : LABELS)
        n += group.labels.size();
    return n;
}

// Every (label, key) pair, longest label first; equal lengths keep table order.
inline constexpr std::array<LabelEntry, label_count()> ALL_LABELS = [] {
    std::array<LabelEntry, label_count()> out{};
    std::size_t n = 0;
    for (const LabelGroup& group : LABELS)
        for (std::string_view label : group.labels)
            out[n++] = {label, group.key};
    // Insertion sort is stable: labels of equal length keep table order.
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && out[j].label.size() > out[j - 1].label.size(); --j)
            std::swap(out[j], out[j - 1]);
    return out;
}();

// The length of the longest label, which sizes the matcher's tables.
inline constexpr std::size_t kLongestLabel = ALL_LABELS.front().label.size();

} // namespace docuvio::visual
