// The MRZ search runs on every scan, over every OCR line of every orientation tried.
#include "docuvio/readers/mrz.h"
#include "support/mrz_samples.h"

#include <benchmark/benchmark.h>

using namespace docuvio;

namespace {

// What OCR returns for a passport data page: printed labels and values, then the zone.
QStringList passport_page(const QStringList& zone) {
    // These 18 lines hold no zone, but several are near misses that the search has to rule out,
    // such as the document number and dates in print form.
    QStringList page{"REPUBLIC OF UTOPIA",
                     "PASSPORT PASSEPORT",
                     "Type / Type  Code / Code  Passport No.",
                     "P  UTO  L898902C3",
                     "Surname / Nom",
                     "ERIKSSON",
                     "Given names / Prénoms",
                     "ANNA MARIA",
                     "Nationality / Nationalité",
                     "UTOPIAN",
                     "Date of birth / Date de naissance",
                     "12 AUG 74",
                     "Sex / Sexe  Place of birth",
                     "F  ZENITH",
                     "Date of issue   Date of expiry",
                     "16 APR 07   15 APR 12",
                     "Authority / Autorité",
                     "PASSPORT OFFICE"};
    // The zone comes last, as at the foot of a data page, so the search meets all the printed text
    // as well. An empty zone leaves the printed text alone.
    return page + zone;
}

void BM_ParseMrzTd3(benchmark::State& state) {
    const QStringList lines = samples::td3_specimen();
    for (auto _ : state)
        benchmark::DoNotOptimize(mrz::parse_mrz(lines));
}
BENCHMARK(BM_ParseMrzTd3);

void BM_ParseMrzTd3Repaired(benchmark::State& state) {
    // Typical OCR slips: lower case, "«" for "<<", a blank inside the filler, and letters for
    // digits, as in "L8989O2C3" for L898902C3 and "74O8I2" for 740812.
    const QStringList lines{"p<utoeriksson«anna<maria <<<<<<<<<<<<<<<<<<<",
                            "L8989O2C36UTO74O8I22F12O4159ZE184226B<<<<<1O"};
    for (auto _ : state)
        benchmark::DoNotOptimize(mrz::parse_mrz(lines));
}
BENCHMARK(BM_ParseMrzTd3Repaired);

void BM_FindMrzPassportPage(benchmark::State& state) {
    const QStringList page = passport_page(samples::td3_specimen());
    for (auto _ : state)
        benchmark::DoNotOptimize(mrz::find_mrz(page));
}
BENCHMARK(BM_FindMrzPassportPage);

void BM_FindMrzIdCardBack(benchmark::State& state) {
    // Only the zone changes to the three-line TD1 form; the printed text around it stays the
    // passport's.
    const QStringList page = passport_page(samples::td1_specimen());
    for (auto _ : state)
        benchmark::DoNotOptimize(mrz::find_mrz(page));
}
BENCHMARK(BM_FindMrzIdCardBack);

// A zone that never validates: every window is parsed and repaired in vain.
void BM_FindMrzInvalidZone(benchmark::State& state) {
    QStringList zone = samples::td1_specimen() + samples::td3_specimen();
    // Index 29 is the last of a TD1 line's 30 characters, the composite check digit. The new digit
    // must differ from the specimen's, or the zone would validate.
    zone[1][29] = QChar(u'5');
    // TD1 fills indexes 0 to 2, so 4 is the second TD3 line, and 43 is its composite check digit.
    zone[4][43] = QChar(u'9');
    const QStringList page = passport_page(zone);
    for (auto _ : state)
        benchmark::DoNotOptimize(mrz::find_mrz(page));
}
BENCHMARK(BM_FindMrzInvalidZone);

void BM_FindMrzNoZone(benchmark::State& state) {
    // With no zone to find, this times the search over ordinary text alone.
    const QStringList page = passport_page({});
    for (auto _ : state)
        benchmark::DoNotOptimize(mrz::find_mrz(page));
}
BENCHMARK(BM_FindMrzNoZone);

} // namespace

BENCHMARK_MAIN();
