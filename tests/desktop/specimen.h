#pragma once
// The ICAO specimen passport (ERIKSSON, ANNA MARIA of Utopia) as readings of the scan engine.
#include "docuvio/engine/scan_result.h"
#include "support/mrz_samples.h"
#include "support/readings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace docuvio::gui::testing {

// The ICAO specimen passport as the MRZ reader gives it; `failed` names the checks that fail.
inline mrz::MRZResult specimen(std::optional<bool> expired = false, const QStringList& failed = {}) {
    mrz::MRZResult m;
    m.format = "TD3";
    m.document_type = "Pasaporte";
    m.document_code = "P";
    m.issuing_country = "UTO";
    m.issuing_country_name = QString::fromUtf8("Utopía");
    m.surname = "ERIKSSON";
    m.given_names = "ANNA MARIA";
    m.document_number = "L898902C3";
    m.nationality = "UTO";
    m.nationality_name = QString::fromUtf8("Utopía");
    m.birth_date = "1974-08-12";
    m.sex = "F";
    m.expiry_date = "2012-04-15";
    m.optional_data = "ZE184226B";
    m.personal_number = "ZE184226B";
    m.expired = expired;
    for (const char* check : {"document_number", "birth_date", "expiry_date", "personal_number", "composite"})
        m.checks.set(check, !failed.contains(check));
    m.raw_lines = samples::td3_specimen();
    return m;
}

using docuvio::testing::reading;

} // namespace docuvio::gui::testing
