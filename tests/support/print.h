#pragma once
// The printing kit of the drawn documents: security grounds, portraits, signatures, emblems, chips,
// barcodes, and a printer that sets labels and values in a document's type and records every text it
// prints (with its place and, for a label, the field the reader files it under).
#include "support/card.h"
#include "support/documents.h"

#include <QString>
#include <QStringList>

#include <opencv2/core/mat.hpp>

namespace docuvio::testing::print {

using Colour = cv::Scalar;

struct Palette {
    Colour ground_a, ground_b; // the tint runs from a (top left) to b (bottom right)
    Colour guilloche;          // fine security lines, a little darker than the ground
    Colour label, value, accent;
};

// A pale tinted ground crossed by guilloche waves and a rosette: the background print of card stock
// and passport paper. Seeded, so a document looks the same every run.
cv::Mat security_ground(cv::Size size, const Palette& p, unsigned seed);

// The holder's portrait (face_photo) fitted to `where`; laser-engraved portraits are grey and faint.
void portrait(cv::Mat& img, cv::Rect where, bool grey);
// A handwritten signature: a few joined loops in blue-black ink.
void signature(cv::Mat& img, cv::Rect where, unsigned seed);
// A coat of arms or emblem: rings and rays in one tint.
void emblem(cv::Mat& img, cv::Point centre, int radius, Colour colour);
// A contact chip.
void chip(cv::Mat& img, cv::Rect where);
// `code` scaled to fit `box` and pasted at its centre: by one factor, or (`wide`) by whole modules
// across and to the box's full height, as codes printed in a flat strip are. Returns where it lies.
cv::Rect paste_code(cv::Mat& img, const cv::Mat& code, cv::Rect box, bool wide = false);

// The type of a document: label and value sizes (font size in pixels) and faces.
struct Type {
    int label = 16;
    int value = 26;
    Font label_font = Font::Sans;
    Font value_font = Font::SansBold;
};

// Draws texts onto a document and records each one in its `texts`.
class Printer {
public:
    Printer(Document& doc, Palette palette, Type type) : doc_(doc), pal_(palette), type_(type) {}

    // Any text, baseline at `origin`; returns where its ink lies. An empty text prints nothing.
    cv::Rect text(const QString& s, cv::Point origin, int size, Font font, Colour ink);
    // A value in the document's type.
    cv::Rect value(const QString& s, cv::Point origin);
    // A label in small type: `key` is the field the reader files it under ("" for none).
    cv::Rect label(const QString& s, const char* key, cv::Point origin);
    // A label with its value lines below it, left-aligned at x; the label's baseline is y. Returns the
    // baseline of the last value line.
    int field(int x, int y, const QString& lbl, const char* key, const QStringList& values);
    // "LABEL: value" as one printed line, the label in the value's type.
    void inline_field(int x, int y, const QString& lbl, const char* key, const QString& val);

private:
    Document& doc_;
    Palette pal_;
    Type type_;
};

} // namespace docuvio::testing::print
