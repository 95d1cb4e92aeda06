/*
 * Turns country codes into Spanish display names from one text table compiled into the program.
 * The first lookup parses that text into a hash keyed by code, and later lookups share the same
 * hash without changing it. A lookup first reduces its input to the form of the keys, without
 * fillers or outer blanks and in upper case, so codes added to the table must be written in
 * capitals.
 */
#include "docuvio/readers/countries.h"

#include "docuvio/readers/text.h"

namespace docuvio::countries {

namespace {

// "CODE Name" entries separated by "|" and line breaks.
constexpr char COUNTRY_DATA[] = R"(
AFG Afganistán | ALB Albania | DZA Argelia | AND Andorra | AGO Angola | ATG Antigua y Barbuda
ARG Argentina | ARM Armenia | AUS Australia | AUT Austria | AZE Azerbaiyán | BHS Bahamas
BHR Baréin | BGD Bangladés | BRB Barbados | BLR Bielorrusia | BEL Bélgica | BLZ Belice
BEN Benín | BTN Bután | BOL Bolivia | BIH Bosnia y Herzegovina | BWA Botsuana | BRA Brasil
BRN Brunéi | BGR Bulgaria | BFA Burkina Faso | BDI Burundi | CPV Cabo Verde | KHM Camboya
CMR Camerún | CAN Canadá | CAF República Centroafricana | TCD Chad | CHL Chile | CHN China
COL Colombia | COM Comoras | COG Congo | COD República Democrática del Congo | CRI Costa Rica
CIV Costa de Marfil | HRV Croacia | CUB Cuba | CYP Chipre | CZE Chequia | DNK Dinamarca
DJI Yibuti | DMA Dominica | DOM República Dominicana | ECU Ecuador | EGY Egipto
SLV El Salvador | GNQ Guinea Ecuatorial | ERI Eritrea | EST Estonia | SWZ Esuatini | ETH Etiopía
FJI Fiyi | FIN Finlandia | FRA Francia | GAB Gabón | GMB Gambia | GEO Georgia | DEU Alemania
D Alemania | GHA Ghana | GRC Grecia | GRD Granada | GTM Guatemala | GIN Guinea
GNB Guinea-Bisáu | GUY Guyana | HTI Haití | HND Honduras | HKG Hong Kong | HUN Hungría
ISL Islandia | IND India | IDN Indonesia | IRN Irán | IRQ Irak | IRL Irlanda | ISR Israel
ITA Italia | JAM Jamaica | JPN Japón | JOR Jordania | KAZ Kazajistán | KEN Kenia | KIR Kiribati
PRK Corea del Norte | KOR Corea del Sur | RKS Kosovo | KWT Kuwait | KGZ Kirguistán | LAO Laos
LVA Letonia | LBN Líbano | LSO Lesoto | LBR Liberia | LBY Libia | LIE Liechtenstein
LTU Lituania | LUX Luxemburgo | MAC Macao | MDG Madagascar | MWI Malaui | MYS Malasia
MDV Maldivas | MLI Malí | MLT Malta | MHL Islas Marshall | MRT Mauritania | MUS Mauricio
MEX México | FSM Micronesia | MDA Moldavia | MCO Mónaco | MNG Mongolia | MNE Montenegro
MAR Marruecos | MOZ Mozambique | MMR Birmania | NAM Namibia | NRU Nauru | NPL Nepal
NLD Países Bajos | NZL Nueva Zelanda | NIC Nicaragua | NER Níger | NGA Nigeria
MKD Macedonia del Norte | NOR Noruega | OMN Omán | PAK Pakistán | PLW Palaos | PSE Palestina
PAN Panamá | PNG Papúa Nueva Guinea | PRY Paraguay | PER Perú | PHL Filipinas | POL Polonia
PRT Portugal | PRI Puerto Rico | QAT Catar | ROU Rumanía | RUS Rusia | RWA Ruanda
KNA San Cristóbal y Nieves | LCA Santa Lucía | VCT San Vicente y las Granadinas | WSM Samoa
SMR San Marino | STP Santo Tomé y Príncipe | SAU Arabia Saudí | SEN Senegal | SRB Serbia
SYC Seychelles | SLE Sierra Leona | SGP Singapur | SVK Eslovaquia | SVN Eslovenia
SLB Islas Salomón | SOM Somalia | ZAF Sudáfrica | SSD Sudán del Sur | ESP España | LKA Sri Lanka
SDN Sudán | SUR Surinam | SWE Suecia | CHE Suiza | SYR Siria | TWN Taiwán | TJK Tayikistán
TZA Tanzania | THA Tailandia | TLS Timor Oriental | TGO Togo | TON Tonga | TTO Trinidad y Tobago
TUN Túnez | TUR Turquía | TKM Turkmenistán | TUV Tuvalu | UGA Uganda | UKR Ucrania
ARE Emiratos Árabes Unidos | GBR Reino Unido | USA Estados Unidos | URY Uruguay | UZB Uzbekistán
VUT Vanuatu | VAT Ciudad del Vaticano | VEN Venezuela | VNM Vietnam | YEM Yemen | ZMB Zambia
ZWE Zimbabue | ABW Aruba | AIA Anguila | BMU Bermudas | CUW Curazao | CYM Islas Caimán
GIB Gibraltar | GRL Groenlandia | FRO Islas Feroe | MSR Montserrat | NCL Nueva Caledonia
PYF Polinesia Francesa | SXM San Martín | TCA Islas Turcas y Caicos
VGB Islas Vírgenes Británicas | BES Caribe Neerlandés | GBD Reino Unido (territorio dependiente)
GBN Reino Unido (nacional de ultramar) | GBO Reino Unido (ciudadano de ultramar)
GBP Reino Unido (persona protegida) | GBS Reino Unido (súbdito) | EUE Unión Europea
UNO Naciones Unidas | UNA Agencia de la ONU | UNK Kosovo (UNMIK) | XOM Orden de Malta
XPO Interpol | XXA Apátrida | XXB Refugiado (Conv. 1951) | XXC Refugiado (otro)
XXX Nacionalidad no especificada | XCC Comunidad del Caribe
XES Org. Estados del Caribe Oriental
)";

} // namespace

// The table is a function-local static: the lambda runs once, even when several threads make the
// first call together, and the returned reference stays valid until the program's static objects
// are destroyed.
const QHash<QString, QString>& COUNTRIES() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // The names hold accented letters, so the bytes of the literal must be UTF-8. The views
        // made by the split below point into this string, which must stay alive and unchanged
        // during the loop.
        QString data = QString::fromUtf8(COUNTRY_DATA);
        // A row of the table ends without "|", so the line break is what parts "BHS Bahamas" from
        // "BHR Baréin" on the next row. An entry must therefore not be wrapped across two lines.
        data.replace(QChar(u'\n'), QChar(u'|'));
        for (QStringView item : QStringView(data).split(u'|')) {
            const QString entry = text::strip(item);
            // The line breaks at both ends of the literal yield empty pieces. Kept, they would add
            // an empty key, and an empty code would then find a blank name instead of
            // "Desconocido".
            if (entry.isEmpty())
                continue;
            // Only the first space divides code from name: "BIH Bosnia y Herzegovina" splits at 3
            // and the name keeps its own spaces, while "D Alemania" splits at 1, so codes need not
            // have three letters.
            const qsizetype space = entry.indexOf(QChar(u' '));
            // An entry without a name is stored with a null one, which country_name would return
            // as it is, not falling back to the code.
            if (space < 0)
                t.insert(entry, QString());
            else
                t.insert(entry.left(space), entry.mid(space + 1));
        }
        return t;
    }();
    return table;
}

QString country_name(QStringView code) {
    QString cleaned = code.toString();
    // Fillers go before the blanks are stripped, so that "D <<" becomes "D " and then "D"; in the
    // other order the inner blank would remain and the lookup would miss.
    cleaned.remove(QChar(u'<'));
    cleaned = text::upper(text::strip(cleaned));
    if (const auto it = COUNTRIES().constFind(cleaned); it != COUNTRIES().constEnd())
        return it.value();
    // An unlisted code comes back in its cleaned form: "zzz<" gives "ZZZ".
    if (!cleaned.isEmpty())
        return cleaned;
    return QStringLiteral("Desconocido");
}

} // namespace docuvio::countries
