/*
 * Builds the fixed list of pictures on which reading accuracy is measured: a synthetic document
 * under a chosen way of showing it, or a frame that holds none. A condition pairs a label with a
 * function from a document and a seed to a picture, often by way of a desk shot and a JPEG round
 * trip. The builder joins documents to conditions, gives each sample a name unused in its list and
 * takes the seed from that name. A sample shares ownership of its document and draws its picture
 * when called, so building the list draws documents but no sample pictures.
 */
#include "support/accuracy_set.h"

#include "support/card.h"
#include "support/scenes.h"
#include "support/small_codes.h"
#include "support/zone_scenes.h"

#include <opencv2/core.hpp>

namespace docuvio::testing {

namespace {

using Draw = std::function<cv::Mat(const Document&, unsigned seed)>;

// One way of showing a document. The name is a bare pointer until add() copies it into a sample,
// so it must be a literal or outlive that call.
struct Condition {
    const char* name;
    Draw draw;
};

// A webcam over the desk: the document a little off centre and a few degrees askew, on one of the
// desks a front desk has.
Shot desk_shot(unsigned seed, double tilt, double width) {
    // The generator is read in a fixed order: offset x, offset y, then tilt. A draw put in between
    // would change the values after it. The whole-number ranges leave out their upper end, so x
    // runs from -40 to 39 and y from -25 to 24.
    cv::RNG rng(seed);
    // A desk listed twice turns up more often: the dark desk and wood take four seeds in six.
    // Because the frame's shape hangs on seed % 2 and the desk on seed % 6, cloth (index 2) is
    // paired here with 1280 x 960 and the light desk (index 5) with 1280 x 720.
    static const Surface desks[] = {Surface::DarkDesk, Surface::Wood, Surface::Cloth,
                                    Surface::DarkDesk, Surface::Wood, Surface::LightDesk};
    Shot s;
    s.frame = seed % 2 ? cv::Size{1280, 720} : cv::Size{1280, 960};
    s.width_fraction = width;
    s.offset = {float(rng.uniform(-40, 40)), float(rng.uniform(-25, 25))};
    s.tilt_degrees = tilt + rng.uniform(-2.0, 2.0);
    s.surface = desks[seed % 6];
    s.seed = seed;
    return s;
}

// The longest a document may be across a frame turned with it: a quarter-turned page must still fit
// the frame's height.
double fit(const Shot& s, bool quarter) {
    // The limit is 82% of the frame's height, expressed as a share of its width. On 1280 x 720
    // that is 0.82 * 720 / 1280 = 0.461, so a document at 0.6 shrinks to about 590 pixels long and
    // clears the 720 rows. On 1280 x 960 the limit is 0.615 and 0.6 stands.
    return quarter ? std::min(s.width_fraction, 0.82 * s.frame.height / s.frame.width) : s.width_fraction;
}

// Adds the condition's tilt to the shot's own small one, narrows the document if it now lies
// sideways, then photographs and compresses it. The shot comes by value, so the caller's copy
// keeps its angle and width.
cv::Mat shot_of(const Document& d, Shot s, double tilt, int quality = 85) {
    s.tilt_degrees += tilt;
    // The remainder folds a half turn away: 180 gives 0 and counts as lying along the frame, while
    // 90 and -90 keep their size and count as quarter turns. The shot's own couple of degrees are
    // left out of the test.
    s.width_fraction = fit(s, std::abs(std::remainder(tilt, 180.0)) > 45);
    return jpeg_round_trip(photograph(d.image, s).frame, quality);
}

// Odd seeds lean one way and even seeds the other, which varies the direction without another
// random draw.
double alternate(unsigned seed, double degrees) { return seed % 2 ? degrees : -degrees; }

// A plain desk shot at 0.6 of the frame's width. matrix() gives it to each document first and
// misprints() reuses its drawing, so a change here reaches those samples too.
const Condition UPRIGHT{
    "upright", [](const Document& d, unsigned seed) { return shot_of(d, desk_shot(seed, 0, 0.6), 0); }};
const Condition TURNED_CW{
    "turned cw", [](const Document& d, unsigned seed) { return shot_of(d, desk_shot(seed, 0, 0.6), 90); }};
const Condition TURNED_CCW{
    "turned ccw", [](const Document& d, unsigned seed) { return shot_of(d, desk_shot(seed, 0, 0.6), -90); }};
const Condition UPSIDE_DOWN{
    "upside down", [](const Document& d, unsigned seed) { return shot_of(d, desk_shot(seed, 0, 0.6), 180); }};
// fit() does not step in below 45 degrees, so the tilted conditions ask for narrower documents
// themselves: 0.58 here and 0.55 at 15 to 20 degrees. A leaning page needs more height than a
// straight one.
const Condition TILT_5{"tilt 5", [](const Document& d, unsigned seed) {
                           return shot_of(d, desk_shot(seed, 0, 0.58), alternate(seed, 5.5));
                       }};
const Condition TILT_18{"tilt 18", [](const Document& d, unsigned seed) {
                            // A generator of its own, begun with the same seed, picks the angle.
                            // It leaves the draws inside desk_shot() as they are, so the range can
                            // change without moving the document on the desk.
                            cv::RNG rng(seed);
                            return shot_of(d, desk_shot(seed, 0, 0.55),
                                           alternate(seed, rng.uniform(15.0, 20.0)));
                        }};
const Condition PERSPECTIVE{"perspective", [](const Document& d, unsigned seed) {
                                Shot s = desk_shot(seed, 0, 0.6);
                                s.keystone = 0.16;
                                s.yaw = alternate(seed, 0.1);
                                return shot_of(d, s, 0);
                            }};
const Condition BLUR{"blur", [](const Document& d, unsigned seed) {
                         Shot s = desk_shot(seed, 0, 0.6);
                         // The defocus has to come between the photograph and the compression, as
                         // a lens blurs before a camera encodes. shot_of() joins those two steps,
                         // so this condition spells them out, and the uneven light does likewise.
                         return jpeg_round_trip(defocus(photograph(d.image, s).frame, 2.5), 85);
                     }};
const Condition UNEVEN_LIGHT{"uneven light", [](const Document& d, unsigned seed) {
                                 Shot s = desk_shot(seed, 0, 0.6);
                                 return jpeg_round_trip(uneven_light(photograph(d.image, s).frame, seed), 85);
                             }};
const Condition JPEG_20{
    "jpeg 20", [](const Document& d, unsigned seed) { return shot_of(d, desk_shot(seed, 0, 0.6), 0, 20); }};
const Condition WEBCAM_640{"webcam 640", [](const Document& d, unsigned seed) {
                               Shot s = desk_shot(seed, 0, 0.72);
                               // Replaces the frame size that the seed chose. The offset was drawn
                               // in pixels for a frame 1280 wide and is halved along with it: 40
                               // pixels there become 20 here. At 0.72 the document is about 461
                               // pixels across.
                               s.frame = {640, 480};
                               s.offset *= 0.5;
                               return shot_of(d, s, 0, 80);
                           }};
// A cropped picture of the document alone, a few hundred pixels long.
Condition small(const char* name, int long_side) {
    // long_side is captured by value because the condition outlives this call. The seed goes
    // unused: a cropped picture has no desk, frame or angle to vary.
    return {name, [long_side](const Document& d, unsigned) {
                return jpeg_round_trip(shrink(d.image, long_side), 85);
            }};
}
const Condition SMALL_CARD = small("small", 560);
const Condition SMALL_380 = small("small 380", 380);
const Condition SMALL_270 = small("small 270", 270);
// Laid on a flatbed a quarter turn off and a few degrees askew.
const Condition SCAN_ASKEW{"scan askew", [](const Document& d, unsigned seed) {
                               // Odd seeds give 92.5 degrees and even seeds 267, so the page lies
                               // sideways in either direction and a little out of true.
                               const double degrees = seed % 2 ? 90 + 2.5 : 270 - 3.0;
                               return jpeg_round_trip(flatbed_scan(d.image, degrees, seed), 92);
                           }};
// Laid straight on a flatbed (within a degree), as a desk scanner copies a card.
const Condition SCAN{"scan", [](const Document& d, unsigned seed) {
                         return jpeg_round_trip(flatbed_scan(d.image, alternate(seed, 0.6), seed), 92);
                     }};
const Condition PAGE_ON_PAGE{"page on page", [](const Document& d, unsigned seed) {
                                 return jpeg_round_trip(figure_page(d.image, 820, seed), 92);
                             }};

// The open passport on a desk, turned 15 to 20 degrees, from a phone: the whole booklet, or (`close`)
// near enough that the facing page runs off the top of the picture, so no outline closes around it.
Condition booklet(const Holder& h, double degrees, bool close) {
    // The holder is captured by reference and the picture may be drawn long after this returns, so
    // h must outlive each sample made from the condition. The framing does not go through
    // desk_shot(): angle, width and offset are set here, and the seed enters only as s.seed.
    return {"booklet", [&h, degrees, close](const Document& d, unsigned seed) {
                const cv::Mat open = open_booklet(d.image, passport_facing_page(h));
                Shot s;
                s.frame = {1920, 1440};
                // The width is that of the whole open booklet, not of the data page. Close up it
                // takes half of 1920, 960 pixels; otherwise 0.36 of it, about 691.
                s.width_fraction = close ? 0.5 : 0.36;
                s.offset = {0, close ? -260.0f : 0.0f};
                s.tilt_degrees = degrees;
                s.keystone = 0.06;
                s.surface = Surface::Wood;
                s.seed = seed;
                return jpeg_round_trip(photograph(open, s).frame, 88);
            }};
}

// Works byte by byte and touches only spaces and capitals: "small modules webcam" becomes
// "small-modules-webcam". The cast keeps bytes above 127 from reaching tolower as negative
// numbers, for which its behaviour is undefined.
std::string slug(std::string s) {
    for (char& c : s)
        c = c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The zone conditions of zone_scenes.h and the fine codes of small_codes.h.
const Condition LONG_FILLERS{"long fillers", long_page_photo};
const Condition FAINT_FRAMED{"faint framed", faint_framed_photo};
const Condition SMALL_SOFT{"small soft", small_soft_page};
// The drawing hangs on the document's kind: DniFront takes the wide photo and any other kind the
// card photo, so one condition serves both lists that use it.
const Condition SMALL_MODULES{"small modules", [](const Document& d, unsigned seed) {
                                  return d.kind == DocumentKind::DniFront ? fine_code_wide_photo(d, seed)
                                                                          : fine_code_card_photo(d, seed);
                              }};
const Condition SMALL_MODULES_WEBCAM{"small modules webcam", fine_code_webcam_frame};

// Collects samples in the order of the calls. The name is settled first, against the samples
// already here, and the seed follows from it, so a picture stays the same when unrelated samples
// are added.
class SetBuilder {
public:
    // Appends one sample. The first use of a name is left bare and repeats get -2, -3 and so on:
    // the second misprint for ro-popescu ends in wrong-check-digit-2. A repeat's number, and with
    // it the seed, depends on how many came before.
    void add(const std::shared_ptr<const Document>& doc, const Holder& h, const Condition& c) {
        const std::string kind = kind_name(doc->kind);
        std::string name = slug(kind) + "/" + h.id + "/" + slug(c.name);
        int n = 2;
        while (taken(name))
            name = slug(kind) + "/" + h.id + "/" + slug(c.name) + "-" + std::to_string(n++);
        // Ties the seed to the finished name: renaming a condition changes it, while moving a
        // sample does not, unless its suffix changes.
        const unsigned seed = seed_from(name);
        // Copied out because c may be a temporary, as in misprints(), while the closure runs
        // later. The closure also shares ownership of the document.
        const Draw draw = c.draw;
        out.push_back({name, kind, c.name, doc, [doc, draw, seed] { return draw(*doc, seed); }});
    }

    // Every document upright, then each condition on the next `per_condition` documents in turn.
    void matrix(DocumentKind kind, const std::vector<std::string>& ids,
                const std::vector<Condition>& conditions, int per_condition) {
        // Each document is drawn once here and shared by its samples. When conditions are given,
        // ids must name at least one holder, since the turn below is taken modulo their number.
        std::vector<std::shared_ptr<const Document>> docs;
        for (const auto& id : ids)
            docs.push_back(std::make_shared<const Document>(draw_document(kind, holder(id))));
        for (size_t i = 0; i < docs.size(); ++i)
            add(docs[i], holder(ids[i]), UPRIGHT);
        // The turn runs on from one condition to the next. With six cards and two per condition,
        // TURNED_CW falls on es-garcia and es-munoz, TURNED_CCW on es-fernandez and it-rossi, and
        // the fourth condition is back at es-garcia. Reordering the conditions therefore changes
        // which holder shows which.
        size_t next = 0;
        for (const auto& c : conditions)
            for (int k = 0; k < per_condition; ++k, ++next)
                add(docs[next % docs.size()], holder(ids[next % docs.size()]), c);
    }

    // `kind` for holder `id` (of holders() or short_name_holders()) under each condition in turn.
    void each(DocumentKind kind, const std::vector<std::pair<std::string, Condition>>& samples) {
        for (const auto& [id, c] : samples) {
            const Holder& h = find_holder(id);
            add(std::make_shared<const Document>(draw_document(kind, h)), h, c);
        }
    }

    // Zones printed with one wrong check digit, shown upright on the desk: each must not read valid.
    void misprints(DocumentKind kind,
                   const std::vector<std::tuple<std::string, CheckDigit, int>>& misprints) {
        for (const auto& [id, digit, shift] : misprints) {
            const Holder& h = find_holder(id);
            const Document printed = with_wrong_check_digit(draw_document(kind, h), digit, shift);
            add(std::make_shared<const Document>(printed), h, {"wrong check digit", UPRIGHT.draw});
            // add() has just appended exactly one sample, so the last one is this misprint.
            // Without the flag expects_valid() would see a printed zone and call for a valid
            // reading.
            out.back().misprinted = true;
        }
    }

    // Numbers from 1 even when a name is used once, unlike add(). The number is found by search,
    // so loops that pass the same condition carry on from each other: the two text page loops make
    // text-page-1 to text-page-4. The null document is what marks the sample as negative.
    void negative(const char* condition, std::function<cv::Mat(unsigned)> draw) {
        int n = 1;
        std::string name;
        do
            name = "negative/" + slug(condition) + "-" + std::to_string(n++);
        while (taken(name));
        const unsigned seed = seed_from(name);
        out.push_back({name, "negative", condition, nullptr, [draw, seed] { return draw(seed); }});
    }

    std::vector<AccuracySample> out;

private:
    // Looks through the short-name holders first, so one of those wins if holder() knows the same
    // id.
    static const Holder& find_holder(const std::string& id) {
        for (const Holder& h : short_name_holders())
            if (h.id == id)
                return h;
        return holder(id);
    }

    bool taken(const std::string& name) const {
        for (const auto& s : out)
            if (s.name == name)
                return true;
        return false;
    }
};

} // namespace

bool AccuracySample::expects_valid() const {
    // The null test comes first and guards the dereferences after it. A document with neither zone
    // nor payload is still no negative, but a valid reading is not due from it.
    return document && !misprinted && (!document->zone.isEmpty() || !document->payload.isEmpty());
}

std::vector<AccuracySample> accuracy_samples() {
    SetBuilder b;
    const std::vector<std::string> cards = {"es-garcia", "es-munoz",   "es-fernandez",
                                            "it-rossi",  "it-bianchi", "nl-devries"};
    const std::vector<Condition> camera = {TURNED_CW, TURNED_CCW,  UPSIDE_DOWN, TILT_5,
                                           TILT_18,   PERSPECTIVE, BLUR,        UNEVEN_LIGHT,
                                           JPEG_20,   SMALL_CARD,  WEBCAM_640};
    // Of the two card sides only the back gets the askew scan: twelve conditions on two cards each
    // plus six uprights make 30 samples, against 28 for the front.
    std::vector<Condition> with_scan = camera;
    with_scan.push_back(SCAN_ASKEW);
    b.matrix(DocumentKind::CardBack, cards, with_scan, 2);
    b.matrix(DocumentKind::CardFront, cards, camera, 2);
    // With a single holder the turn has nowhere to go, so the same certificate takes all four
    // conditions.
    b.matrix(DocumentKind::Certificate, {"it-ferrari"}, {SCAN, TURNED_CCW, TILT_5, BLUR}, 1);

    b.matrix(DocumentKind::Td2Card, {"ro-popescu", "ma-amrani"},
             {TURNED_CW, TURNED_CCW, UPSIDE_DOWN, TILT_18, PERSPECTIVE, BLUR, UNEVEN_LIGHT, JPEG_20,
              SMALL_CARD, PAGE_ON_PAGE},
             1);

    const std::vector<std::string> passports = {"es-ortega", "es-navarro", "de-mueller", "fr-dupont"};
    // A condition listed twice lands on two neighbours in the turn: SMALL_380 falls on de-mueller
    // and fr-dupont, SMALL_270 on es-ortega and es-navarro.
    b.matrix(DocumentKind::PassportPage, passports,
             {TURNED_CW, TURNED_CCW, UPSIDE_DOWN, TILT_5, TILT_18, PERSPECTIVE, BLUR, UNEVEN_LIGHT, JPEG_20,
              WEBCAM_640, SMALL_380, SMALL_380, SMALL_270, SMALL_270, PAGE_ON_PAGE, PAGE_ON_PAGE, SCAN_ASKEW,
              SCAN_ASKEW},
             1);
    const double booklet_angles[] = {15, -17, 20};
    for (size_t i = 0; i < 3; ++i) {
        const Holder& h = holder(passports[i]);
        // Only es-ortega (i = 0, 15 degrees) shows the whole booklet; es-navarro at -17 and
        // de-mueller at 20 are close-ups. The same holder must go to the document, the name and
        // the facing page.
        b.add(std::make_shared<const Document>(draw_document(DocumentKind::PassportPage, h)), h,
              booklet(h, booklet_angles[i], i > 0));
    }

    const std::vector<std::string> visas = {"co-perez", "tr-yilmaz"};
    b.matrix(DocumentKind::VisaA, visas,
             {TURNED_CCW, UPSIDE_DOWN, TILT_18, PERSPECTIVE, BLUR, UNEVEN_LIGHT, JPEG_20, SMALL_380}, 1);
    b.add(std::make_shared<const Document>(draw_document(DocumentKind::VisaA, holder("co-perez"))),
          holder("co-perez"), booklet(holder("co-perez"), 17, true));
    b.matrix(DocumentKind::VisaB, visas,
             {TURNED_CW, TILT_5, PERSPECTIVE, BLUR, UNEVEN_LIGHT, JPEG_20, SMALL_380}, 1);

    const std::vector<Condition> barcode = {TURNED_CW,   TURNED_CCW, UPSIDE_DOWN,  TILT_18,
                                            PERSPECTIVE, BLUR,       UNEVEN_LIGHT, JPEG_20,
                                            SMALL_CARD,  WEBCAM_640, SCAN,         SCAN};
    b.matrix(DocumentKind::AamvaBack, {"us-smith", "us-johnson", "ca-tremblay"}, barcode, 1);
    {
        // Current fronts and the old back together, as one kind.
        SetBuilder dni;
        // Without conditions matrix() adds just the upright fronts, so out[0] and out[1] below are
        // ar-pena and ar-gonzalez, in that order.
        dni.matrix(DocumentKind::DniFront, {"ar-pena", "ar-gonzalez"}, {}, 1);
        const auto old_back =
            std::make_shared<const Document>(draw_document(DocumentKind::DniOldBack, holder("ar-garcia")));
        dni.add(old_back, holder("ar-garcia"), UPRIGHT);
        const std::vector<std::shared_ptr<const Document>> docs = {dni.out[0].document, dni.out[1].document,
                                                                   old_back};
        // Must stay in step with docs: i % 3 picks the document from one and the holder for the
        // name from the other.
        const char* ids[] = {"ar-pena", "ar-gonzalez", "ar-garcia"};
        // Copied in before the loop below, so that its add() calls check their names against these
        // uprights too.
        for (const auto& s : dni.out)
            b.out.push_back(s);
        for (size_t i = 0; i < barcode.size(); ++i)
            b.add(docs[i % 3], holder(ids[i % 3]), barcode[i]);
    }

    for (int i = 0; i < 6; ++i)
        b.negative("wall", [i](unsigned seed) {
            // i is captured by value because the picture is drawn after the loop has ended. Odd
            // walls are 720 rows high and even ones 960.
            return jpeg_round_trip(blank_wall(i % 2 ? cv::Size{1280, 720} : cv::Size{1280, 960}, seed), 85);
        });
    // The label sets the numbering, so the list yields desk-1 to desk-5 and cloth-1 to cloth-3. A
    // surface that is repeated gets a seed from its own name each time.
    const Surface desks[] = {Surface::Wood,  Surface::Wood,  Surface::Wood,     Surface::Cloth,
                             Surface::Cloth, Surface::Cloth, Surface::DarkDesk, Surface::LightDesk};
    for (Surface s : desks)
        b.negative(s == Surface::Cloth ? "cloth" : "desk", [s](unsigned seed) {
            Shot shot;
            shot.surface = s;
            shot.seed = seed;
            return jpeg_round_trip(empty_shot(shot), 85);
        });
    for (int i = 0; i < 2; ++i)
        b.negative("text page", [i](unsigned seed) {
            Shot shot;
            shot.surface = i ? Surface::DarkDesk : Surface::Wood;
            shot.width_fraction = 0.42;
            shot.tilt_degrees = i ? 12 : -4;
            shot.seed = seed;
            return jpeg_round_trip(photograph(text_page(seed), shot).frame, 85);
        });
    for (int i = 0; i < 2; ++i)
        b.negative("text page", [i](unsigned seed) {
            // These carry on as text-page-3, scanned straight, and text-page-4, at 91.5 degrees.
            return jpeg_round_trip(flatbed_scan(text_page(seed), i ? 91.5 : 0.0, seed), 92);
        });
    // The zones and codes that are hard to read, after every other sample (those keep their names and
    // places, so runs compare sample by sample).
    b.each(DocumentKind::PassportPage, {{"fr-le", LONG_FILLERS},
                                        {"es-gil", LONG_FILLERS},
                                        {"de-ott", LONG_FILLERS},
                                        {"es-navarro", LONG_FILLERS},
                                        {"es-ortega", FAINT_FRAMED},
                                        {"fr-le", FAINT_FRAMED},
                                        {"es-ortega", SMALL_SOFT},
                                        {"de-mueller", SMALL_SOFT},
                                        {"fr-dupont", SMALL_SOFT},
                                        {"es-gil", SMALL_SOFT}});
    b.each(DocumentKind::VisaA,
           {{"cn-wu", LONG_FILLERS}, {"vn-ngo", LONG_FILLERS}, {"co-perez", SMALL_SOFT}});
    b.each(DocumentKind::VisaB, {{"tr-yilmaz", SMALL_SOFT}});
    b.each(DocumentKind::CardBack,
           {{"es-garcia", FAINT_FRAMED}, {"it-bianchi", FAINT_FRAMED}, {"nl-devries", FAINT_FRAMED}});
    b.each(DocumentKind::Td2Card, {{"ma-amrani", FAINT_FRAMED}});
    // The wrong digits: an expiry date whose digit a swap of letters for digits satisfies, and others
    // that no swap satisfies.
    b.misprints(DocumentKind::CardBack, {{"es-garcia", CheckDigit::Number, 3},
                                         {"it-rossi", CheckDigit::ExpiryDate, 6},
                                         {"nl-devries", CheckDigit::Composite, 4},
                                         {"es-munoz", CheckDigit::BirthDate, 2}});
    b.misprints(DocumentKind::Td2Card, {{"ro-popescu", CheckDigit::Number, 1},
                                        {"ma-amrani", CheckDigit::BirthDate, 5},
                                        {"ro-popescu", CheckDigit::Composite, 7}});
    b.misprints(DocumentKind::PassportPage, {{"es-ortega", CheckDigit::Number, 2},
                                             {"de-mueller", CheckDigit::ExpiryDate, 4},
                                             {"fr-dupont", CheckDigit::Composite, 3},
                                             {"es-navarro", CheckDigit::BirthDate, 8}});
    b.each(
        DocumentKind::AamvaBack,
        {{"us-smith", SMALL_MODULES}, {"ca-tremblay", SMALL_MODULES}, {"us-johnson", SMALL_MODULES_WEBCAM}});
    b.each(DocumentKind::DniFront, {{"ar-pena", SMALL_MODULES}, {"ar-gonzalez", SMALL_MODULES}});

    // The samples in the returned copy share their documents by pointer, so no document image is
    // duplicated.
    return b.out;
}

} // namespace docuvio::testing
