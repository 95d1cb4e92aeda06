// Speed of the printed-zone reader and the barcode reader on inputs the size of one card reading.
#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/visual.h"
#include "support/pdf417.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <vector>

namespace {

using namespace docuvio;

// The string is built before the loop, so the time covers norm() and the freeing of its result.
// Its plain ASCII letters, spaces and < fillers make it the baseline for the accented name below.
void BM_NormAsciiName(benchmark::State& state) {
    const QString name = "GARCIA LOPEZ<<JUAN CARLOS";
    for (auto _ : state)
        benchmark::DoNotOptimize(visual::norm(name));
}
BENCHMARK(BM_NormAsciiName);

void BM_NormAccentedName(benchmark::State& state) {
    // Mixes letters that Unicode can split into a base and a mark (ñ, á, é, í) with Ł, which has
    // no such decomposition.
    const QString name = QString::fromUtf8("Muñoz Ibáñez, José María Łukasz");
    for (auto _ : state)
        benchmark::DoNotOptimize(visual::norm(name));
}
BENCHMARK(BM_NormAccentedName);

// One box holding a bilingual label and, after the colon, its value; the field extraction below
// gets most values in boxes of their own.
void BM_MatchLabel(benchmark::State& state) {
    const QString text = QString::fromUtf8("APELLIDOS / SURNAME: GARCÍA LÓPEZ");
    for (auto _ : state)
        benchmark::DoNotOptimize(visual::match_label(text));
}
BENCHMARK(BM_MatchLabel);

// An identity card's worth of OCR boxes: a dozen labels with their values and some noise.
void BM_ExtractVisualFields(benchmark::State& state) {
    const char* lines[] = {"APELLIDOS / SURNAME",
                           "GARCIA",
                           "LOPEZ",
                           "NOMBRE / NAME",
                           "JUAN CARLOS",
                           "SEXO / SEX",
                           "M",
                           "NACIONALIDAD",
                           "ESP",
                           "FECHA DE NACIMIENTO",
                           "01 01 1990",
                           "DOMICILIO",
                           "C/ MAYOR 5",
                           "MADRID",
                           "MADRID",
                           "VALIDEZ",
                           "01 01 2030",
                           "DNI NUM 12345678Z",
                           "NUM SOPORTE",
                           "ABC123456",
                           "REINO DE ESPAÑA",
                           "DOCUMENTO NACIONAL DE IDENTIDAD",
                           "IDESPABC123456<<<<<<<<<<<<<<<"};
    std::vector<TextBox> boxes;
    // There are 23 texts for 40 boxes, so the first 17 come round again: box 23 is "APELLIDOS /
    // SURNAME" once more, at y = 460.
    for (int i = 0; i < 40; ++i) {
        const double y = 20.0 * i;
        // Boxes step through three columns, each one row lower, so no two overlap: box 4, "JUAN
        // CARLOS", spans x 160 to 290 and y 80 to 96.
        boxes.push_back({QString::fromUtf8(lines[i % std::size(lines)]), 0.9, 10.0 + (i % 3) * 150, y,
                         140.0 + (i % 3) * 150, y + 16});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(visual::extract_visual_fields(boxes));
}
BENCHMARK(BM_ExtractVisualFields);

void BM_ReadBarcodesInFrame(benchmark::State& state) {
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(200, 190, 180));
    // Drawn once, ahead of the loop, so only the reading is timed.
    fixtures::paste_barcode(frame, fixtures::draw_pdf417(fixtures::sample_aamva_payload(), 2), {300, 200});
    for (auto _ : state)
        benchmark::DoNotOptimize(barcodes::read_barcodes(frame));
}
BENCHMARK(BM_ReadBarcodesInFrame)->Unit(benchmark::kMillisecond);

void BM_ReadBarcodesEmptyFrame(benchmark::State& state) {
    // Same size and colour as the frame above but with no barcode, so the two times can be
    // compared.
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(200, 190, 180));
    for (auto _ : state)
        benchmark::DoNotOptimize(barcodes::read_barcodes(frame));
}
BENCHMARK(BM_ReadBarcodesEmptyFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
