#pragma once
// The scanner page: header actions, the camera card (preview, status pill, hint) and the result card
// (photo, name tiles, document line, badge, copy-all, missing-data pill, and the tabs with the field
// rows, the raw MRZ and barcode text and the OCR text).
#include <QList>
#include <QString>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace docuvio::session {
class DocumentSession;
}

namespace docuvio::gui {

class FieldRow;
class NameTile;
class PreviewLabel;
class WindowActions;

class ScannerPage : public QWidget {
public:
    explicit ScannerPage(WindowActions* win, QWidget* parent = nullptr);

    // The status pill under the preview; `kind` is "ok", "warn", "err", "idle" or "accent".
    void set_status(const QString& text, const QString& kind = QStringLiteral("idle"));
    // Shows the validation badge with the given text and kind.
    void _set_badge(const QString& text, const QString& kind);
    // Back to waiting for a document: no rows, empty tiles, tabs and photo; status and preview untouched.
    void clear();
    // The whole document to the clipboard: the names, then one "label: value" line per row.
    void _copy_all();
    // Paints the merged reading of the current document. Called after every reading, so it changes
    // only what changed: rows are updated in place while their keys stay the same, and the text tabs
    // and the photo are replaced only when their content differs.
    void show_session(const session::DocumentSession& session);

    WindowActions* win;
    QList<FieldRow*> rows; // display order

    QLabel* cam_info;
    PreviewLabel* preview;
    QLabel* status;
    QLabel* face;
    NameTile* tile_name;
    NameTile* tile_surname;
    QLabel* doc;
    QLabel* badge;
    QPushButton* copy_all;
    QLabel* missing;
    QTabWidget* tabs;
    QScrollArea* fields_scroll;
    QWidget* fields_host;
    QVBoxLayout* fields_lay;
    QLabel* empty;
    QPlainTextEdit* raw;
    QPlainTextEdit* ocr;

private:
    void _build_ui();
    void _drop_rows();

    std::optional<cv::Mat> _face_src; // the face image painted last, compared by identity
};

} // namespace docuvio::gui
