#pragma once
// What the fuzz targets share: the fuzzer's bytes turned into the texts and OCR boxes the readers
// meet in use, and a check that stops the run when a reader breaks one of its promises.
#include "docuvio/readers/dates.h"
#include "docuvio/readers/textbox.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace docuvio::fuzz {

// Bytes as UTF-8, as decoded text always arrives; a broken sequence becomes U+FFFD.
inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// OCR rows: one per line of the input.
inline QStringList lines(const uint8_t* data, size_t size) { return text(data, size).split(u'\n'); }

// OCR boxes, one record each: four bytes of geometry, then the box's text up to a line feed.
// x0 and y0 step by 4 pixels from -256, so boxes may start off the image as a detector's may;
// width steps by 4 and height by 1, so empty and flat boxes occur as well.
inline std::vector<TextBox> boxes(const uint8_t* data, size_t size) {
    std::vector<TextBox> out;
    size_t i = 0;
    while (i < size) {
        uint8_t g[4] = {0, 0, 0, 0};
        for (uint8_t& b : g)
            if (i < size)
                b = data[i++];
        const size_t start = i;
        while (i < size && data[i] != '\n')
            ++i;
        TextBox box;
        box.text = text(data + start, i - start);
        box.score = 0.9;
        box.x0 = (g[0] - 64) * 4.0;
        box.y0 = (g[1] - 64) * 4.0;
        box.x1 = box.x0 + g[2] * 4.0;
        box.y1 = box.y0 + g[3];
        out.push_back(std::move(box));
        if (i < size)
            ++i; // the line feed
    }
    return out;
}

// Stops the run with a message: the fuzzer keeps the input that broke the promise.
inline void require(bool ok, const char* promise) {
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// Whether `s` is a calendar date written YYYY-MM-DD.
inline bool is_iso_date(const QString& s) { return s.size() == 10 && from_iso_format(s).has_value(); }

// Century and expiry rules read today's date: pin it so that a finding replays the same way.
inline void pin_today() { static const ScopedToday pinned(Date{2025, 6, 15}); }

} // namespace docuvio::fuzz
