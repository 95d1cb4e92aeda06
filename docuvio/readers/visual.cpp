// Printed fields from OCR text boxes: the value of each label on its line, below it or to its right.
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace docuvio::visual {

namespace {

using sv = std::string_view;

// How many text lines the value of a field may span; every field not listed spans one.
constexpr std::pair<Field, int> MAX_LINES[] = {{Field::address, 3}, {Field::place_of_birth, 2}};

int max_lines(QStringView key) {
    const std::optional<Field> field = find_field(key);
    for (const auto& [f, n] : MAX_LINES)
        if (field == f)
            return n;
    return 1;
}

// Fields whose labels are recognised but never output.
constexpr Field IGNORED_FIELDS[] = {Field::parents};

bool is_ignored(QStringView key) {
    const std::optional<Field> field = find_field(key);
    return std::any_of(std::begin(IGNORED_FIELDS), std::end(IGNORED_FIELDS),
                       [&](Field f) { return field == f; });
}

// The words of a text in normal form; "/" parts words as the blank does.
QStringList words(QStringView text) { return norm(text).replace(u'/', u' ').split(u' ', Qt::SkipEmptyParts); }

// Whether there are words and all of them are words of the labels of `key`: the other half of a
// bilingual label ("NAME" of "NOMBRE / NAME", a word of "GIVEN NAME"), never a value of that field.
bool only_label_words(QStringView key, const QStringList& ws) {
    static const QHash<QString, QSet<QString>> kWords = [] {
        QHash<QString, QSet<QString>> out;
        for (const LabelGroup& g : LABELS)
            for (sv label : g.labels)
                for (const QString& w : words(QString(text::latin1(label))))
                    out[field_key(g.key)].insert(w);
        return out;
    }();
    const auto it = kWords.constFind(key.toString());
    return !ws.isEmpty() && it != kWords.cend() &&
           std::all_of(ws.begin(), ws.end(), [&](const QString& w) { return it->contains(w); });
}

// Whether a text is nothing but a label of `key` as it is printed beside or under another of its
// labels, read with the misread letter more that such a place allows ("Given nomies" under
// "Voornamen").
bool is_translation(QStringView key, QStringView text) {
    const auto m = _match_translation(text, key);
    return m && m->key == key && m->value.isEmpty();
}

// Words that follow a label word in the title of a document ("RESIDENCE PERMIT", "RESIDENCE CARD"):
// such a label is part of the title, not a field.
constexpr sv kTitleWords[] = {"PERMIT", "CARD"};

bool is_title(const QStringList& ws) {
    return !ws.isEmpty() && std::all_of(ws.begin(), ws.end(), [](const QString& w) {
        return std::any_of(std::begin(kTitleWords), std::end(kTitleWords),
                           [&](sv t) { return w == text::latin1(t); });
    });
}

struct Label {
    size_t item;
    QString key;
    QString value;
    // A label word that merely begins a longer text, with no colon before the rest ("DIRECCIÓN GENERAL
    // DE LA POLICÍA", a heading; "NOM DUPONT"): a less sure label than one standing alone or closed by
    // a colon, which fills its field first.
    bool runs_on = false;
};

bool runs_on(const QString& text, const QString& value) {
    if (value.isEmpty())
        return false;
    const qsizetype at = text.lastIndexOf(value);
    return at >= 0 && !text.left(at).contains(u':');
}

// A label the vocabulary does not hold, told by its form: three or more names of one thing in as
// many languages, parted by "/" ("Emisă de/Délivrée par/Issued by"), each one to three words; or one
// to three words closed by a colon before the value ("CUIL: 20-42252274-4"). The words are of two
// letters or more, with at most one digit (an I or O the OCR read as one: "CU1L:"). Such a box is
// never a value and stops the lines below another label.
bool unknown_label(QStringView text) {
    const auto label_words = [](QStringView part) {
        const QStringList ws = norm(part).split(u' ', Qt::SkipEmptyParts);
        return !ws.isEmpty() && ws.size() <= 3 && std::all_of(ws.begin(), ws.end(), [](const QString& w) {
            const auto digits = std::count_if(w.begin(), w.end(), [](QChar c) { return c.isDigit(); });
            return w.size() - digits >= 2 && digits <= 1 && !w.contains(u'/');
        });
    };
    if (const qsizetype colon = text.indexOf(u':'); colon > 0 && label_words(text.left(colon)))
        return true;
    const auto parts = text.split(u'/');
    return parts.size() >= 3 && std::all_of(parts.begin(), parts.end(), label_words);
}

// Items ordered by one coordinate (ties in list order), to find the boxes within a band quickly.
// NaN sorts last; such a box fails every comparison of the walk anyway.
class BandIndex {
public:
    template <class Coord> BandIndex(size_t n, Coord coord) {
        keys_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double v = coord(i);
            keys_[i] = std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
        }
        order_.resize(n);
        for (size_t i = 0; i < n; ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(),
                         [&](size_t a, size_t b) { return keys_[a] < keys_[b]; });
    }

    // Items whose coordinate is > lo and < hi, in coordinate order; a NaN bound selects nothing.
    template <class Visit> void open_band(double lo, double hi, Visit visit) const {
        auto it = std::upper_bound(order_.begin(), order_.end(), lo,
                                   [&](double v, size_t i) { return v < keys_[i]; });
        for (; it != order_.end() && keys_[*it] < hi; ++it)
            if (!visit(*it))
                return;
    }

private:
    std::vector<double> keys_;
    std::vector<size_t> order_;
};

// The boxes of one page that take part in the visual zone, and the two walks from a label box: to
// the lines below it and to the box on its right.
class Page {
public:
    Page(std::vector<const TextBox*> items, std::vector<const Label*> label_at)
        : items_(std::move(items)), label_at_(std::move(label_at)),
          by_top_(items_.size(), [&](size_t i) { return items_[i]->y0; }),
          by_center_(items_.size(), [&](size_t i) { return center(i); }), words_(items_.size()) {}

    const TextBox& operator[](size_t i) const { return *items_[i]; }
    // The words of item i in normal form, found when first asked for.
    const QStringList& words_of(size_t i) const {
        if (!words_[i])
            words_[i] = words(items_[i]->text);
        return *words_[i];
    }

    // Whether item i is a label: one of the vocabulary or one told by its form.
    bool is_label(size_t i) const { return label_at_[i] || unknown_label(items_[i]->text); }

    // Appends to `lines` the boxes under label `l` (of height h), top to bottom, until `lines` holds
    // `nmax` lines or the value ends: at a label box, at the upper line of a label stacked over its
    // translation, at a gap of more than 1.8 heights, or, once two lines were taken, at a gap clearly
    // wider than those between them. Boxes that `part_of_label` accepts (its translation printed under
    // it) are passed over without being taken, and so is a label of the same field before the first
    // line (its translation as a label of its own).
    template <class PartOfLabel>
    void below(const Label& l, double h, int nmax, QStringList& lines, PartOfLabel part_of_label) const {
        const TextBox& b = *items_[l.item];
        const double top = b.y0 + 0.5 * h;
        const double bottom = b.y1 + (nmax - lines.size()) * 2.0 * h + h;
        const double reach = std::max(2.5 * h, 0.25 * (b.x1 - b.x0) + h);
        const qsizetype before = lines.size();
        double last_y = b.y1;
        double widest = -std::numeric_limits<double>::infinity(); // between the lines taken
        by_top_.open_band(top, bottom, [&](size_t i) {
            const TextBox& c = *items_[i];
            if (i == l.item || !(std::abs(c.x0 - b.x0) < reach))
                return true;
            const double gap = c.y0 - last_y;
            if (gap > 1.8 * h || (lines.size() - before >= 2 && gap > widest + 0.8 * h))
                return false;
            if (is_label(i)) {
                const Label* other = label_at_[i];
                if (lines.size() > before || !other || other->key != l.key || !other->value.isEmpty())
                    return false;
            } else if (part_of_label(i)) {
            } else if (stacked_over_label(i, last_y)) {
                return false;
            } else {
                if (lines.size() > before)
                    widest = std::max(widest, gap);
                lines << c.text;
            }
            last_y = c.y1;
            return lines.size() < nmax;
        });
    }

    // The nearest box on the line of label box `b` (of height h) to its right, within 8 heights:
    // never a label box, nor one that `part_of_label` accepts.
    template <class PartOfLabel>
    std::optional<size_t> right_of(size_t b, double h, PartOfLabel part_of_label) const {
        const TextBox& l = *items_[b];
        const double yc = center(b);
        const double tol = 0.6 * h;
        // The band is widened a little so that rounding cannot drop a box the exact test accepts.
        const double slack = tol + 1e-9 * (std::abs(yc) + tol) + 1.0;
        std::optional<size_t> best;
        by_center_.open_band(yc - slack, yc + slack, [&](size_t i) {
            const TextBox& c = *items_[i];
            if (c.x0 > l.x1 - 2 && std::abs(center(i) - yc) < tol && c.x0 - l.x1 < 8 * h &&
                (!best || c.x0 < items_[*best]->x0 || (c.x0 == items_[*best]->x0 && i < *best)) &&
                !is_label(i) && !part_of_label(i))
                best = i;
            return true;
        });
        return best;
    }

private:
    double center(size_t i) const { return (items_[i]->y0 + items_[i]->y1) / 2; }

    // Whether item i is the upper line of a label stacked over its translation ("Vervaldatum" over
    // "Date of expiry"): a label box lies right under it, at its left edge, in type of about its
    // height, and nearer to it than it is to the line above it (whose bottom is `above`); a value sits
    // nearer its own label than the next field's.
    bool stacked_over_label(size_t i, double above) const {
        const TextBox& c = *items_[i];
        const double h = c.y1 - c.y0;
        const double gap_above = c.y0 - above;
        bool found = false;
        by_top_.open_band(c.y1 - 0.5 * h, c.y1 + 0.75 * h, [&](size_t k) {
            const TextBox& d = *items_[k];
            const double hd = d.y1 - d.y0;
            found = k != i && label_at_[k] && std::abs(d.x0 - c.x0) < 0.5 * h && hd > 0.75 * h &&
                    hd < 1.33 * h && d.y0 - c.y1 < gap_above - 0.25 * h;
            return !found;
        });
        return found;
    }

    std::vector<const TextBox*> items_;
    std::vector<const Label*> label_at_;
    BandIndex by_top_;
    BandIndex by_center_;
    mutable std::vector<std::optional<QStringList>> words_;
};

} // namespace

bool _is_mrz(QStringView text) {
    const QString compact = text.toString().remove(u' ');
    return compact.count(u'<') >= 3 && text::length(compact) >= 20;
}

FieldMap extract_visual_fields(std::span<const TextBox> boxes) {
    std::vector<const TextBox*> items;
    for (const TextBox& box : boxes)
        if (!text::strip(box.text).isEmpty() && !_is_mrz(box.text))
            items.push_back(&box);

    std::vector<Label> labels;
    for (size_t i = 0; i < items.size(); ++i)
        if (auto m = match_label(items[i]->text)) {
            const bool on = runs_on(items[i]->text, m->value);
            labels.push_back({i, std::move(m->key), std::move(m->value), on});
        }

    FieldMap result;
    if (labels.empty())
        return result;
    std::vector<const Label*> label_at(items.size(), nullptr);
    for (const Label& label : labels)
        label_at[label.item] = &label;
    const Page page(std::move(items), std::move(label_at));

    // Sure labels first, then those that run on into more words, each in box order.
    std::vector<const Label*> order;
    for (const bool on : {false, true})
        for (const Label& label : labels)
            if (label.runs_on == on)
                order.push_back(&label);

    for (const Label* lp : order) {
        const Label& label = *lp;
        if (result.contains(label.key) || is_ignored(label.key))
            continue;
        const TextBox& b = page[label.item];
        const double h = std::max(b.y1 - b.y0, 1.0);
        const auto part_of_label = [&](size_t i) {
            return only_label_words(label.key, page.words_of(i)) || is_translation(label.key, page[i].text);
        };
        const QStringList inline_words = words(label.value);
        QStringList lines;
        if (!label.value.isEmpty() && !only_label_words(label.key, inline_words))
            lines << label.value;
        std::optional<size_t> right;
        if (lines.isEmpty())
            right = page.right_of(label.item, h, part_of_label);
        // "RESIDENCE PERMIT" is a document's title that begins with a label word: no field at all.
        if (is_title(lines.isEmpty() ? (right ? page.words_of(*right) : QStringList()) : inline_words))
            continue;

        // A value printed on the label's own line, just after it or after its colon, is the label's
        // value: the lines below then hold other fields, whose labels the OCR may have garbled.
        std::optional<QString> value;
        if (right && (page[*right].x0 - b.x1 < 2 * h || text::strip(b.text).endsWith(u':')))
            value = _clean(label.key, {page[*right].text});
        if (!value) {
            if (const int nmax = max_lines(label.key); lines.size() < nmax)
                page.below(label, h, nmax, lines, part_of_label);
            if (lines.isEmpty() && right)
                lines << page[*right].text;
            value = _clean(label.key, lines);
        }
        if (value && !value->isEmpty())
            result.set(label.key, *value);
    }
    return result;
}

} // namespace docuvio::visual
