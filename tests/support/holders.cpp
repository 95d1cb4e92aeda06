/*
 * Supplies the sample people whose documents the tests draw, built once into a constant table and
 * looked up by id. Each entry sets only the fields its document needs, and the rest keep the empty
 * defaults of Holder. The issuer, not the nationality, decides which layouts an entry can be drawn
 * with, so some foreigners carry ESP or FRA there. Spanish personal numbers get their control
 * letter from two small helpers; the other national numbers are typed in whole, and some encode
 * the birth date and sex given beside them, so those fields have to be edited together.
 */
#include "support/documents.h"

#include <stdexcept>

namespace docuvio::testing {

namespace {

// A Spanish DNI number: eight digits and the letter of their remainder by 23.
QString dni(int n) {
    // Indexed by remainders 0 to 22, so the order of the 23 letters is the rule itself. 12345678
    // leaves 14, which gives 12345678Z. The number must lie between 0 and 99999999: padding fills
    // up to eight digits but does not cut longer ones.
    static const char* const LETTERS = "TRWAGMYFPDXBNJZSQVHLCKE";
    return QStringLiteral("%1%2").arg(n, 8, 10, QChar(u'0')).arg(QChar::fromLatin1(LETTERS[n % 23]));
}

// A Spanish NIE: X, Y or Z, seven digits, and the letter of the number with the prefix as 0, 1 or 2.
QString nie(char prefix, int n) {
    // The prefix letters are consecutive, so subtracting 'X' gives 0, 1 or 2, which becomes the
    // leading digit. For Y and 2345678 the helper above sees 12345678 and returns 12345678Z;
    // dropping the first digit and putting the prefix in its place gives Y2345678Z. The number
    // must have at most seven digits, or it would spill into the prefix digit.
    const QString digits = dni((prefix - 'X') * 10000000 + n);
    return QChar::fromLatin1(prefix) + digits.mid(1);
}

// An impossible date does not throw here; QDate just becomes invalid, so a typing slip shows up
// later, where the date is used.
QDate d(int y, int m, int day) { return QDate(y, m, day); }

// Designated initialisers must follow the order in which Holder declares its fields, or the entry
// does not compile. Accented literals pass through QString's UTF-8 conversion, so this source has
// to stay in UTF-8. In the Romanian entry the personal number starts with 2, for a woman born in
// the 1900s, and goes on with 840229, her birth on 29 February 1984.
std::vector<Holder> make_holders() {
    std::vector<Holder> v;
    auto add = [&](Holder h) { v.push_back(std::move(h)); };
    // ID-1 cards.
    add({.id = "es-garcia",
         .surname = "GARCÍA LÓPEZ",
         .given_names = "MARÍA JOSÉ",
         .sex = u'F',
         .birth = d(1985, 3, 15),
         .nationality = "ESP",
         .place_of_birth = {"MADRID", "MADRID"},
         .address = {"PZA. MAYOR 3 P01 A", "28012 MADRID", "MADRID"},
         .parents = "JUAN / MARÍA",
         .issuer = "ESP",
         .number = "BAA000589",
         .personal_number = dni(12345678),
         .issued = d(2021, 6, 10),
         .expiry = d(2031, 6, 10)});
    // The personal number exercises the end of the letter table: 28765432 leaves 22 when divided
    // by 23, which gives E.
    add({.id = "es-munoz",
         .surname = "MUÑOZ PÉREZ",
         .given_names = "JOSÉ ANTONIO",
         .sex = u'M',
         .birth = d(1962, 11, 2),
         .nationality = "ESP",
         .place_of_birth = {"SEVILLA", "SEVILLA"},
         .address = {"C/ MAYOR 5", "41001 SEVILLA", "SEVILLA"},
         .parents = "ANTONIO / CARMEN",
         .issuer = "ESP",
         .number = "CDX417302",
         .personal_number = dni(28765432),
         .issued = d(2019, 2, 1),
         .expiry = d(2029, 2, 1)});
    add({.id = "es-fernandez",
         .surname = "FERNÁNDEZ RUIZ",
         .given_names = "LUCÍA",
         .sex = u'F',
         .birth = d(1994, 4, 22),
         .nationality = "ESP",
         .place_of_birth = {"ZARAGOZA", "ZARAGOZA"},
         .address = {"AVDA. DE GOYA 27 3º IZDA", "50006 ZARAGOZA", "ZARAGOZA"},
         .parents = "PEDRO / ISABEL",
         .issuer = "ESP",
         .number = "BHK062541",
         .personal_number = dni(67112334),
         .issued = d(2023, 9, 14),
         .expiry = d(2033, 9, 14)});
    // The Italian cards run out on a birthday and not on the anniversary of issue: this one is
    // issued on 12 March 2019 and expires on 9 May 2029.
    add({.id = "it-rossi",
         .surname = "ROSSI",
         .given_names = "GIUSEPPE",
         .sex = u'M',
         .birth = d(1978, 5, 9),
         .nationality = "ITA",
         .place_of_birth = {"BOLOGNA (BO)"},
         .address = {"VIA DELL'INDIPENDENZA 12", "40121 BOLOGNA (BO)"},
         .issuer = "ITA",
         .number = "CA12345AB",
         .personal_number = "RSSGPP78E09A944X",
         .issued = d(2019, 3, 12),
         .expiry = d(2029, 5, 9)});
    // The tax code carries the birth date and sex: 91 is the year, T stands for December, and 43
    // is day 3 plus the 40 added for women. A man's day stands as it is, 09 in the entry above.
    // Changing the birth date or sex here means changing the code and its final check letter too.
    add({.id = "it-bianchi",
         .surname = "BIANCHI",
         .given_names = "FRANCESCA",
         .sex = u'F',
         .birth = d(1991, 12, 3),
         .nationality = "ITA",
         .place_of_birth = {"NAPOLI (NA)"},
         .address = {"CORSO UMBERTO I 154", "80138 NAPOLI (NA)"},
         .issuer = "ITA",
         .number = "CB98765CD",
         .personal_number = "BNCFNC91T43F839K",
         .issued = d(2021, 1, 20),
         .expiry = d(2031, 12, 3)});
    // The personal number passes the Dutch eleven test: the eight nines weighted 9 down to 2 give
    // 9 times 44, or 396, which is 36 times 11, and the last digit, 0, takes nothing away. Another
    // number put here should pass it as well.
    add({.id = "nl-devries",
         .surname = "DE VRIES",
         .given_names = "JAN PIETER",
         .sex = u'M',
         .birth = d(1990, 1, 30),
         .nationality = "NLD",
         .place_of_birth = {"Zwolle"},
         .issuer = "NLD",
         .number = "NXC4R7K92",
         .personal_number = "999999990",
         .issued = d(2020, 8, 14),
         .expiry = d(2030, 8, 14)});
    // Passports.
    add({.id = "es-ortega",
         .surname = "ORTEGA SANZ",
         .given_names = "PABLO",
         .sex = u'M',
         .birth = d(1976, 10, 4),
         .nationality = "ESP",
         .place_of_birth = {"VALENCIA"},
         .issuer = "ESP",
         .number = "PAF203118",
         .personal_number = dni(50412783),
         .issued = d(2022, 2, 21),
         .expiry = d(2032, 2, 21)});
    add({.id = "es-navarro",
         .surname = "NAVARRO IGLESIAS",
         .given_names = "ANA BELÉN",
         .sex = u'F',
         .birth = d(1969, 1, 17),
         .nationality = "ESP",
         .place_of_birth = {"BILBAO"},
         .issuer = "ESP",
         .number = "PAD558012",
         .personal_number = dni(16078423),
         .issued = d(2020, 11, 5),
         .expiry = d(2030, 11, 5)});
    // Validity ends the day before the anniversary, from 2 May 2018 to 1 May 2028, whereas the
    // Spanish passports above expire on the anniversary itself. This is the only entry issued by
    // D, so the German passport page depends on it.
    add({.id = "de-mueller",
         .surname = "MÜLLER",
         .given_names = "JÖRG",
         .sex = u'M',
         .birth = d(1971, 9, 28),
         .nationality = "D",
         .place_of_birth = {"KÖLN"},
         .issuer = "D",
         .number = "C01X00T47",
         .issued = d(2018, 5, 2),
         .expiry = d(2028, 5, 1)});
    // The hyphen in the surname is printed, but the alphabet of the machine-readable zone has
    // none, and ICAO 9303 puts a filler character in its place.
    add({.id = "fr-dupont",
         .surname = "DUPONT-MOREAU",
         .given_names = "JEAN ÉTIENNE",
         .sex = u'M',
         .birth = d(1988, 6, 17),
         .nationality = "FRA",
         .place_of_birth = {"LYON (69)"},
         .address = {"12 RUE DE LA RÉPUBLIQUE", "69002 LYON"},
         .issuer = "FRA",
         .number = "19FV38214",
         .issued = d(2019, 10, 3),
         .expiry = d(2029, 10, 2)});
    // TD2 cards.
    add({.id = "ro-popescu",
         .surname = "POPESCU",
         .given_names = "ANDREEA ELENA",
         .sex = u'F',
         .birth = d(1984, 2, 29),
         .nationality = "ROU",
         .place_of_birth = {"Mun.București Sec.1"},
         .address = {"Mun.București Sec.2", "Str. Lalelelor nr. 4 bl. A2 sc. 1 et. 3 ap. 12"},
         .issuer = "ROU",
         .number = "RX123456",
         .personal_number = "2840229123456",
         .issued = d(2019, 3, 12),
         .expiry = d(2029, 2, 28)});
    // A Moroccan national with a Spanish document, so the issuer stays ESP. The prefix X counts as
    // 0: 03456789 leaves 4 when divided by 23, which gives X3456789G.
    add({.id = "ma-amrani",
         .surname = "EL AMRANI",
         .given_names = "YOUSSEF",
         .sex = u'M',
         .birth = d(1980, 1, 5),
         .nationality = "MAR",
         .place_of_birth = {"CASABLANCA"},
         .address = {"C/ DEL CARMEN 14 2º B", "08001 BARCELONA"},
         .issuer = "ESP",
         .number = "E10398472",
         .personal_number = nie('X', 3456789),
         .issued = d(2023, 4, 11),
         .expiry = d(2028, 4, 10)});
    // Visa holders: the issuer is the state that granted the visa.
    add({.id = "co-perez",
         .surname = "PÉREZ GÓMEZ",
         .given_names = "ANDRÉS FELIPE",
         .sex = u'M',
         .birth = d(1993, 8, 14),
         .nationality = "COL",
         .place_of_birth = {"BOGOTÁ"},
         .issuer = "ESP",
         .number = "018273645",
         .personal_number = "AV1234567",
         .issued = d(2024, 5, 15),
         .expiry = d(2024, 6, 30)});
    // Ş lies outside Latin-1, so this name is damaged by any step that narrows text to that set.
    // As in the visa entry above, issuer and nationality differ.
    add({.id = "tr-yilmaz",
         .surname = "YILMAZ",
         .given_names = "AYŞE",
         .sex = u'F',
         .birth = d(1986, 3, 21),
         .nationality = "TUR",
         .place_of_birth = {"IZMIR"},
         .issuer = "FRA",
         .number = "052781934",
         .personal_number = "U09184726",
         .issued = d(2025, 1, 10),
         .expiry = d(2025, 7, 9)});
    // Licences.
    add({.id = "us-smith",
         .surname = "SMITH",
         .given_names = "JOHN",
         .sex = u'M',
         .birth = d(1985, 1, 31),
         .nationality = "USA",
         .address = {"2570 24TH STREET"},
         .issuer = "USA",
         .number = "D1234567",
         .issued = d(2021, 8, 31),
         .expiry = d(2029, 1, 31),
         .middle_name = "MICHAEL",
         .city = "ANYTOWN",
         .region = "CA",
         .postal_code = "958220000"});
    // The postal code is the five-digit ZIP with a four-digit extension of zeros and no hyphen:
    // 78701 becomes 787010000.
    add({.id = "us-johnson",
         .surname = "JOHNSON",
         .given_names = "EMILY",
         .sex = u'F',
         .birth = d(1997, 11, 9),
         .nationality = "USA",
         .address = {"1600 N LAMAR BLVD APT 4"},
         .issuer = "USA",
         .number = "12345678",
         .issued = d(2022, 3, 15),
         .expiry = d(2030, 11, 9),
         .middle_name = "ROSE",
         .city = "AUSTIN",
         .region = "TX",
         .postal_code = "787010000"});
    // No middle name is set, so that field stays a null QString, unlike in the two licences above.
    // The postal code is kept without its usual space.
    add({.id = "ca-tremblay",
         .surname = "TREMBLAY",
         .given_names = "MARIE-EVE",
         .sex = u'F',
         .birth = d(1979, 7, 2),
         .nationality = "CAN",
         .address = {"123 RUE PRINCIPALE"},
         .issuer = "CAN",
         .number = "T654302077905",
         .issued = d(2020, 7, 2),
         .expiry = d(2028, 7, 2),
         .city = "GATINEAU",
         .region = "QC",
         .postal_code = "J8Y3Y2"});
    // A citizen of another EU state living in Spain: the registration certificate.
    add({.id = "it-ferrari",
         .surname = "FERRARI",
         .given_names = "LUCA",
         .sex = u'M',
         .birth = d(1983, 7, 19),
         .nationality = "ITA",
         .place_of_birth = {"TORINO (ITALIA)"},
         .address = {"C/ SANT PERE MÉS ALT 21 3º 2ª", "08003 BARCELONA"},
         .issuer = "ESP",
         .personal_number = nie('Y', 2345678),
         .issued = d(2022, 5, 30)});
    // Argentine DNIs.
    add({.id = "ar-pena",
         .surname = "PEÑA",
         .given_names = "JOSÉ MARÍA",
         .sex = u'M',
         .birth = d(1990, 2, 1),
         .nationality = "ARG",
         .issuer = "ARG",
         .number = "12345678",
         .issued = d(2015, 4, 3),
         .expiry = d(2030, 4, 3),
         .procedure = "00123456789",
         .copy = "A"});
    // Kept as text, the procedure number retains its two leading zeros, which an integer would
    // lose.
    add({.id = "ar-gonzalez",
         .surname = "GONZÁLEZ",
         .given_names = "MARÍA FLORENCIA",
         .sex = u'F',
         .birth = d(1987, 10, 20),
         .nationality = "ARG",
         .issuer = "ARG",
         .number = "33123456",
         .issued = d(2019, 7, 11),
         .expiry = d(2034, 7, 11),
         .procedure = "00654321987",
         .copy = "B"});
    // The middle of the personal number repeats the document number, and its last digit is a
    // check: 2010987654 weighted 5, 4, 3, 2, 7, 6, 5, 4, 3, 2 sums to 206, which leaves 8 when
    // divided by 11, and 11 minus 8 is 3. Changing the document number therefore changes both. No
    // expiry is given, which leaves an invalid QDate.
    add({.id = "ar-garcia",
         .surname = "GARCÍA",
         .given_names = "JUAN CARLOS",
         .sex = u'M',
         .birth = d(1960, 5, 15),
         .nationality = "ARG",
         .place_of_birth = {"CÓRDOBA"},
         .address = {"AV. SAN MARTÍN 1450 PISO 2 DTO B"},
         .issuer = "ARG",
         .number = "10987654",
         .personal_number = "20-10987654-3",
         .issued = d(2005, 10, 20),
         .procedure = "00012345678",
         .copy = "A"});
    return v;
}

} // namespace

const std::vector<Holder>& holders() {
    // Built on the first call, which C++ makes safe across threads, and never changed afterwards,
    // so references to entries stay valid until the program ends.
    static const std::vector<Holder> all = make_holders();
    return all;
}

const Holder& holder(const std::string& id) {
    // The first match wins, so a second entry with the same id could never be reached by name. Ids
    // must be unique.
    for (const Holder& h : holders())
        if (h.id == id)
            return h;
    throw std::out_of_range("no holder " + id);
}

} // namespace docuvio::testing
