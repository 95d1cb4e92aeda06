// The scanner page's painting of a document session.
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/engine/fields.h"
#include "docuvio/engine/session.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace docuvio::gui {

namespace {

// Caption and style kind of the validation badge, passed on to `_set_badge`.
struct Badge {
    QString text;
    QString kind;
};

// The first source that applies decides: MRZ, then barcode, then printed data alone. `bad` is
// consulted only for an MRZ that fails its checks.
Badge badge_for(const FieldMap& f, const mrz::MRZResult* mrz, const QSet<QString>& bad) {
    // An MRZ speaks for itself; the field map's `expired` counts only for a barcode source.
    if (mrz) {
        // Only a definite true counts as expired. Validity is tested before expiry is reported, so
        // an MRZ that is both invalid and expired shows the failed checks.
        if (mrz->valid() && mrz->expired != true)
            return {QString::fromUtf8("✔  Controles válidos"), "ok"};
        if (mrz->valid())
            return {QString::fromUtf8("⚠  Documento caducado"), "err"};
        QStringList failed(bad.begin(), bad.end());
        // A QSet has no stable order; sorting keeps the caption from changing between readings
        // with the same failures.
        failed.sort();
        return {QString::fromUtf8("✘  Control erróneo: ") + failed.join(", "), "err"};
    }
    if (text_of(f, Field::source) == scanner::SOURCE_BARCODE) {
        // A barcode without the `expired` field is treated as not expired.
        const FieldValue* expired = f.find(Field::expired);
        if (expired && expired->as_bool())
            return {QString::fromUtf8("⚠  Documento caducado"), "err"};
        return {QString::fromUtf8("✔  Código de barras"), "ok"};
    }
    return {QString::fromUtf8("Lectura parcial (datos impresos)"), "warn"};
}

// Two MRZ lines, one check and one barcode give seven lines: the MRZ, a blank, the check, a blank,
// the format in brackets and the barcode text. Without a main reading the text is empty.
QString raw_text(const scanner::ScanResult* main) {
    QStringList lines;
    if (!main)
        return {};
    if (main->mrz) {
        lines << main->mrz->raw_lines << QString();
        for (const auto& [name, passed] : main->mrz->checks)
            lines << (passed ? QString::fromUtf8("✔ ") : QString::fromUtf8("✘ ")) + name;
    }
    for (const auto& b : main->barcodes)
        lines << QString() << "[" + b.format + "]" << b.text;
    return lines.join('\n');
}

} // namespace

// The fields shown come from the session's merged map, while the raw tab follows its main reading
// and the OCR tab its last one. The copy button is updated after the rows because it depends on
// them.
void ScannerPage::show_session(const session::DocumentSession& session) {
    const FieldMap f = session.fields();
    if (f.empty()) {
        clear();
        return;
    }

    tile_name->set_value(text_of(f, Field::given_names));
    tile_surname->set_value(text_of(f, Field::surname));

    const FieldValue* type = f.find(Field::document_type);
    const QString doc_type = type ? type->text() : QStringLiteral("Documento");
    QString country = text_of(f, Field::issuing_country_name);
    if (country.isEmpty())
        country = text_of(f, Field::issuing_country);
    doc->setText(country.isEmpty() ? doc_type : doc_type + QString::fromUtf8(" · ") + country);

    const scanner::ScanResult* main = session.main().get();
    // Points inside `main`, so it is valid only as long as that result. Null when there is no main
    // reading or it has no MRZ, which sends `badge_for` to the field map.
    const mrz::MRZResult* mrz = main && main->mrz ? &*main->mrz : nullptr;
    const QSet<QString> bad = session.bad_fields();
    const Badge b = badge_for(f, mrz, bad);
    _set_badge(b.text, b.kind);

    const QStringList missing_keys = fields::missing_fields(f, session.valid());
    if (missing_keys.isEmpty()) {
        missing->setText(QString::fromUtf8("✔  Datos completos"));
        missing->setStyleSheet(_pill_style("ok"));
    } else {
        missing->setText("Faltan datos: " + fields::missing_labels(missing_keys).join(", ") +
                         QString::fromUtf8("  ·  sigo analizando…"));
        missing->setStyleSheet(_pill_style("warn"));
    }
    missing->show();

    const std::vector<fields::DisplayRow> items = fields::ordered_fields(f, fields::HEADER_FIELDS);
    // Expiry is recognised by its displayed text, so "Sí" here must match the wording that
    // `ordered_fields` produces, or an expired document loses its mark without any error.
    auto marked = [&](const fields::DisplayRow& item) {
        return bad.contains(item.key) ||
               (item.key == field_key(Field::expired) && item.value == QString::fromUtf8("Sí"));
    };
    // Giving both ends of both ranges makes a difference in length count as a mismatch, as does a
    // different order or a row without a key. Two empty lists match, and nothing is touched.
    const bool same_keys = std::equal(items.begin(), items.end(), rows.begin(), rows.end(),
                                      [](const fields::DisplayRow& item, const FieldRow* row) {
                                          return row->key && *row->key == item.key;
                                      });
    if (same_keys) {
        // In place: the scroll position and a running copy confirmation survive.
        for (size_t i = 0; i < items.size(); ++i) {
            FieldRow* row = rows[qsizetype(i)];
            const bool is_bad = marked(items[i]);
            // The mark is compared as well, since a check can change its outcome while the value
            // stays the same.
            if (row->value != items[i].value || row->bad() != is_bad)
                row->set_value(items[i].value, is_bad);
        }
    } else {
        QScrollBar* bar = fields_scroll->verticalScrollBar();
        // Read before the rows go, because removing them can shrink the bar's range and pull its
        // value down.
        const int scrolled = bar->value();
        _drop_rows();
        empty->hide();
        for (const auto& item : items) {
            auto* row = new FieldRow(item.label, item.value, marked(item));
            // The next call compares these keys; a row left without one would force a rebuild on
            // every reading.
            row->key = item.key;
            rows << row;
            fields_lay->addWidget(row);
        }
        // Keeps the rows at the top of the tab. `_drop_rows` removes it before the next rebuild,
        // so stretches do not pile up.
        fields_lay->addStretch(1);
        bar->setValue(scrolled);
    }

    copy_all->setEnabled(!rows.isEmpty() || !tile_name->value.isEmpty() || !tile_surname->value.isEmpty());

    // Replacing the text resets the reader's selection and scroll position, so identical text is
    // left alone.
    if (const QString text = raw_text(main); text != raw->toPlainText())
        raw->setPlainText(text);
    const QString ocr_text = session.last() ? session.last()->text_lines.join('\n') : QString();
    if (ocr_text != ocr->toPlainText())
        ocr->setPlainText(ocr_text);

    // The same photo object is painted once; a new one is told by its pixels' address, never compared.
    const std::optional<cv::Mat>& photo = session.face();
    // A session without a photo leaves the current one in place; `clear` is what removes it.
    if (photo && !photo->empty() && (!_face_src || _face_src->data != photo->data)) {
        _face_src = *photo; // shares the pixels, so their address cannot be reused while we hold it
        // The 104 by 132 label leaves 96 by 124 for the picture. A 300 by 400 photo is limited by
        // its height, scales by 0.31 and becomes 93 by 124.
        face->setPixmap(QPixmap::fromImage(_to_qimage(*photo))
                            .scaled(face->width() - 8, face->height() - 8, Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation));
    }
}

} // namespace docuvio::gui
