#pragma once
// Spanish names of the country codes of machine-readable zones: the ISO 3166 alpha-3 codes, the
// German "D" and the codes ICAO adds for organisations, British nationality classes, stateless
// persons and refugees.
#include <QHash>
#include <QString>
#include <QStringView>

namespace docuvio::countries {

// Code -> Spanish name, built once on first use and read-only afterwards.
const QHash<QString, QString>& COUNTRIES();

// The Spanish name of `code` (fillers and surrounding white space ignored, any case); the cleaned
// code itself when it is unknown; "Desconocido" when nothing is left (a null view counts as empty).
QString country_name(QStringView code);

} // namespace docuvio::countries
