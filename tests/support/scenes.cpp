/*
 * Builds test images that imitate photographs, scans and printed pages from flat drawings. Scenes
 * are mostly composed in float BGR on the 0 to 255 scale, where light multiplies and noise adds,
 * and to_bytes rounds and clips the result. Camera scenes start from surface, add a document or a
 * pattern of light, and finish in through_camera. Each random scene seeds its own generator, so
 * the order of draws shapes the picture: a new draw changes those after it.
 */
#include "support/scenes.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>

namespace docuvio::testing {

namespace {

// Smooth random variation in [-1, 1]: a coarse grid of random values, interpolated.
cv::Mat smooth_noise(cv::Size size, int cells, cv::RNG& rng) {
    // The grid spans the whole image whatever its size, so 6 cells give broad patches and 24 give
    // finer ones. Cubic interpolation can overshoot the grid values slightly.
    cv::Mat coarse(cells, cells, CV_32F);
    rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat fine;
    cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
    return fine;
}

// Each pixel of a float BGR image scaled by the float factor at its place.
void light(cv::Mat& img_f, const cv::Mat& factor) {
    // mul needs equal channel counts, so the single factor is repeated for blue, green and red.
    cv::Mat f3;
    cv::cvtColor(factor, f3, cv::COLOR_GRAY2BGR);
    img_f = img_f.mul(f3);
}

cv::Mat to_float(const cv::Mat& img) {
    cv::Mat f;
    img.convertTo(f, CV_32FC3);
    return f;
}

cv::Mat to_bytes(const cv::Mat& img_f) {
    cv::Mat b;
    // Conversion to bytes rounds and saturates: 290 becomes 255 and -4 becomes 0, rather than
    // wrapping round.
    img_f.convertTo(b, CV_8UC3);
    return b;
}

void add_noise(cv::Mat& img_f, double sigma, cv::RNG& rng) {
    cv::Mat noise(img_f.size(), CV_32FC3);
    // Each channel gets its own value, so the noise is coloured. Sigma is in grey levels of the 0
    // to 255 scale.
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(sigma));
    img_f += noise;
}

// 1 where the light falls fully, falling to 1 - `drop` across the frame in a seeded direction, and
// darker towards the corners, as a lens shows them.
cv::Mat falloff(cv::Size size, double drop, double vignette, cv::RNG& rng) {
    const double a = rng.uniform(0.0, 2 * CV_PI);
    const double dx = std::cos(a), dy = std::sin(a);
    cv::Mat f(size, CV_32F);
    const double cx = size.width / 2.0, cy = size.height / 2.0;
    // Half the diagonal, so r2 reaches 1 at the corners. With drop 0.3 and vignette 0.18 the
    // centre gets 0.85, and a corner lying exactly in the direction of the fall gets 0.7 * 0.82,
    // about 0.57.
    const double half = std::hypot(cx, cy);
    for (int y = 0; y < size.height; ++y) {
        auto* row = f.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            const double u = ((x - cx) * dx + (y - cy) * dy) / half; // -1 .. 1
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (half * half);
            row[x] = float((1 - drop * (u + 1) / 2) * (1 - vignette * r2));
        }
    }
    return f;
}

// The lens, the colour of the light and the sensor: what every camera frame goes through.
cv::Mat through_camera(cv::Mat frame_f, cv::RNG& rng) {
    // The parameter is a new header on the caller's pixels, so these steps can write into the
    // caller's frame; callers must not use it afterwards. Noise comes after the blur, because a
    // sensor adds it behind the lens and it should stay sharp.
    light(frame_f, falloff(frame_f.size(), rng.uniform(0.12, 0.3), 0.18, rng));
    const cv::Scalar cast(rng.uniform(0.94, 1.04), rng.uniform(0.97, 1.02), rng.uniform(0.98, 1.08));
    cv::multiply(frame_f, cast, frame_f);
    cv::GaussianBlur(frame_f, frame_f, {0, 0}, 0.7);
    add_noise(frame_f, 3.0, rng);
    return to_bytes(frame_f);
}

std::array<cv::Point2f, 4> corners_of(const cv::Mat& img) {
    // Clockwise from the top left. photograph lists its target corners in the same order, since
    // the perspective transform pairs them by index.
    return {cv::Point2f(0, 0), cv::Point2f(float(img.cols), 0), cv::Point2f(float(img.cols), float(img.rows)),
            cv::Point2f(0, float(img.rows))};
}

} // namespace

unsigned seed_from(std::string_view name) {
    // The 32-bit FNV-1a hash: xor a byte, then multiply, wrapping on overflow. Unlike std::hash it
    // gives the same seed with any standard library. The unsigned loop variable keeps bytes above
    // 127 from being sign-extended.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h;
}

cv::Mat surface(Surface kind, cv::Size size, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat out(size, CV_32FC3);
    // Both noise fields are drawn for each kind, even where the grain goes unused, so the
    // generator reaches the later steps in the same state whatever the surface.
    const cv::Mat slow = smooth_noise(size, 6, rng);
    const cv::Mat grain = smooth_noise(size, 24, rng);
    cv::Scalar base;
    switch (kind) {
    case Surface::DarkDesk:
        base = {62, 55, 48};
        break;
    case Surface::LightDesk:
        base = {196, 203, 207};
        break;
    case Surface::Wood: {
        // Colours are in BGR order. The seed picks one of three, so seeds 4 and 7 share the
        // second.
        const cv::Scalar woods[] = {{45, 95, 150}, {60, 120, 175}, {35, 68, 108}};
        base = woods[seed % 3];
        break;
    }
    case Surface::Cloth: {
        const cv::Scalar cloths[] = {{105, 62, 40}, {52, 92, 60}, {60, 58, 140}};
        base = cloths[seed % 3];
        break;
    }
    case Surface::Wall: {
        const cv::Scalar walls[] = {{200, 212, 220}, {214, 216, 212}, {190, 206, 222}};
        base = walls[seed % 3];
        break;
    }
    }
    const double phase = rng.uniform(0.0, 10.0);
    for (int y = 0; y < size.height; ++y) {
        auto* row = out.ptr<cv::Vec3f>(y);
        const auto* s = slow.ptr<float>(y);
        const auto* g = grain.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            // Brightness factor for this pixel. It scales the three channels alike, so the pattern
            // changes lightness and keeps the hue.
            double k = 1.0;
            switch (kind) {
            case Surface::DarkDesk:
            case Surface::LightDesk:
                k = 1 + 0.05 * s[x];
                break;
            case Surface::Wood: {
                // Grain lines run along x; their course wanders with the slow noise.
                const double u = y * 0.09 + 2.5 * s[x] + 0.5 * g[x] + phase;
                // u grows by 0.09 a row, so the main grain repeats about every 70 rows and the
                // second, 3.1 times as fast, about every 23. Together with the slow term they
                // change brightness by roughly a quarter at most.
                k = 1 + 0.13 * std::sin(u) + 0.06 * std::sin(3.1 * u + 2 * g[x]) + 0.04 * s[x];
                break;
            }
            case Surface::Cloth:
                // A fine weave and soft folds.
                k = (1 + 0.07 * std::sin(x * 1.8) * std::sin(y * 1.8) + 0.04 * std::sin((x + y) * 0.9)) *
                    (1 + 0.22 * s[x]);
                break;
            case Surface::Wall:
                k = 1 + 0.015 * s[x] + 0.01 * g[x];
                break;
            }
            for (int c = 0; c < 3; ++c)
                row[x][c] = float(base[c] * k);
        }
    }
    add_noise(out, 1.5, rng);
    return to_bytes(out);
}

// Maps the document's corners to a tilted quadrilateral, shades the surface beneath it, blends the
// document in and sends the whole through the camera. The camera steps move nothing, so the
// returned corners still mark the document's place in the finished frame.
PlacedDocument photograph(const cv::Mat& document, const Shot& shot) {
    cv::RNG rng(shot.seed * 7919u + 1);
    const cv::Size fs = shot.frame;
    cv::Mat frame_f = to_float(surface(shot.surface, fs, shot.seed));

    // In a 1280 x 720 frame, a fraction of 0.5 makes a 1000 x 630 document 640 wide and about 403
    // high. A keystone of 0.1 then takes 32 from each end of the top edge, leaving 576.
    const double w = fs.width * shot.width_fraction;
    const double h = w * document.rows / document.cols;
    const double top_inset = w * shot.keystone / 2;
    // Positive yaw shortens the left edge at both ends and negative yaw the right, as if that side
    // were farther away. The minus sign keeps the right inset positive.
    const double left_inset = shot.yaw > 0 ? h * shot.yaw / 2 : 0;
    const double right_inset = shot.yaw < 0 ? -h * shot.yaw / 2 : 0;
    const std::array<cv::Point2d, 4> flat{cv::Point2d(-w / 2 + top_inset, -h / 2 + left_inset),
                                          cv::Point2d(w / 2 - top_inset, -h / 2 + right_inset),
                                          cv::Point2d(w / 2, h / 2 - right_inset),
                                          cv::Point2d(-w / 2, h / 2 - left_inset)};
    const cv::Point2f centre(fs.width / 2.0f + shot.offset.x, fs.height / 2.0f + shot.offset.y);
    // Image rows grow downwards, so a positive tilt turns the document clockwise. The corners keep
    // the document's own order even when it lies upside down.
    const double a = shot.tilt_degrees * CV_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    Quad corners;
    for (int i = 0; i < 4; ++i)
        corners[i] = {float(centre.x + flat[i].x * c - flat[i].y * s),
                      float(centre.y + flat[i].x * s + flat[i].y * c)};

    // The document's soft shadow on the surface, a little below and to the right.
    cv::Mat shadow = cv::Mat::zeros(fs, CV_32F);
    std::vector<cv::Point> poly;
    for (const auto& p : corners)
        poly.emplace_back(int(p.x + 6), int(p.y + 9));
    cv::fillConvexPoly(shadow, poly, cv::Scalar(1.0), cv::LINE_AA);
    cv::GaussianBlur(shadow, shadow, {0, 0}, 7);
    // Full shadow leaves 65 percent of the light. It falls on the bare surface before the document
    // is blended in, so it shows just around the edges and never darkens the print.
    light(frame_f, 1.0 - 0.35 * shadow);

    const auto src = corners_of(document);
    const cv::Mat M = cv::getPerspectiveTransform(src.data(), corners.data());
    cv::Mat warped, mask;
    cv::warpPerspective(document, warped, M, fs, cv::INTER_AREA);
    // A sheet of ones warped the same way gives the coverage of each frame pixel: 1 inside, 0
    // outside and fractions along the border, which soften the outline in the blend below.
    cv::warpPerspective(cv::Mat(document.size(), CV_32F, cv::Scalar(1.0)), mask, M, fs, cv::INTER_LINEAR);
    cv::Mat mask3;
    cv::cvtColor(mask, mask3, cv::COLOR_GRAY2BGR);
    frame_f = to_float(warped).mul(mask3) + frame_f.mul(cv::Scalar::all(1.0) - mask3);
    return {through_camera(frame_f, rng), corners};
}

cv::Mat empty_shot(const Shot& shot) {
    // Same seed formula as photograph, which draws nothing from its generator before the camera
    // step. An equal shot therefore gets the same surface, light, cast and noise, without document
    // or shadow.
    cv::RNG rng(shot.seed * 7919u + 1);
    return through_camera(to_float(surface(shot.surface, shot.frame, shot.seed)), rng);
}

cv::Mat defocus(const cv::Mat& img, double radius) {
    // Rounding up leaves room for the disc: a radius of 2.4 gives a 7 x 7 kernel holding a disc of
    // radius 2. The odd size puts the anchor in the middle, so the image does not shift.
    const int r = int(std::ceil(radius));
    cv::Mat disc = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_32F);
    cv::circle(disc, {r, r}, int(std::lround(radius)), cv::Scalar(1.0), cv::FILLED, cv::LINE_AA);
    // Weights summing to 1 keep the overall brightness.
    disc /= cv::sum(disc)[0];
    cv::Mat out;
    cv::filter2D(img, out, -1, disc, {-1, -1}, 0, cv::BORDER_REFLECT);
    return out;
}

cv::Mat uneven_light(const cv::Mat& img, unsigned seed) {
    cv::RNG rng(seed * 104729u + 3);
    cv::Mat img_f = to_float(img);
    cv::Mat field = falloff(img.size(), 0.6, 0.1, rng);
    // The soft edge of a shadow (a hand, a phone) across one part of the frame.
    const double a = rng.uniform(0.0, 2 * CV_PI);
    const cv::Point2d dir(std::cos(a), std::sin(a));
    const cv::Point2d at(img.cols * rng.uniform(0.3, 0.7), img.rows * rng.uniform(0.3, 0.7));
    const double soft = img.cols * 0.04;
    // A glare spot where a lamp reflects.
    const cv::Point2d glare(img.cols * rng.uniform(0.2, 0.8), img.rows * rng.uniform(0.2, 0.8));
    const double spread = img.cols * 0.07;
    cv::Mat glow(img.size(), CV_32F);
    for (int y = 0; y < img.rows; ++y) {
        auto* f = field.ptr<float>(y);
        auto* g = glow.ptr<float>(y);
        for (int x = 0; x < img.cols; ++x) {
            const double side = ((x - at.x) * dir.x + (y - at.y) * dir.y) / soft;
            // A logistic step across the shadow's edge: the factor is near 1 on one side, 0.81 on
            // the edge itself and 0.62 deep in the shadow.
            f[x] *= float(1 - 0.38 / (1 + std::exp(-side)));
            const double d2 =
                ((x - glare.x) * (x - glare.x) + (y - glare.y) * (y - glare.y)) / (spread * spread);
            g[x] = float(110 * std::exp(-d2));
        }
    }
    light(img_f, field);
    cv::Mat glow3;
    cv::cvtColor(glow, glow3, cv::COLOR_GRAY2BGR);
    // Glare is added after the shadow has been multiplied in, so the shadow does not dim it. Its
    // peak lifts a value of 180 to 290, which to_bytes clips to 255, washing out the print there.
    img_f += glow3;
    return to_bytes(img_f);
}

cv::Mat shrink(const cv::Mat& img, int long_side) {
    // Scales by the longer side: 3000 x 2000 with long_side 1500 becomes 1500 x 1000. A smaller
    // image is enlarged.
    const double f = double(long_side) / std::max(img.cols, img.rows);
    cv::Mat out;
    cv::resize(img, out, {int(std::lround(img.cols * f)), int(std::lround(img.rows * f))}, 0, 0,
               cv::INTER_AREA);
    return out;
}

cv::Mat flatbed_scan(const cv::Mat& document, double degrees, unsigned seed) {
    cv::RNG rng(seed * 15485863u + 5);
    const cv::Scalar lid(246, 248, 248);
    cv::Mat padded;
    cv::copyMakeBorder(document, padded, 70, 70, 70, 70, cv::BORDER_CONSTANT, lid);
    // Turned about its centre onto a canvas that holds the whole turned page.
    const cv::Point2f centre(padded.cols / 2.0f, padded.rows / 2.0f);
    // getRotationMatrix2D counts positive angles counter-clockwise while RotatedRect counts them
    // clockwise, hence the minus sign here and none below.
    cv::Mat R = cv::getRotationMatrix2D(centre, -degrees, 1.0);
    const cv::Rect2f bounds = cv::RotatedRect(centre, padded.size(), float(degrees)).boundingRect2f();
    // Moves the old centre to the centre of the larger canvas. For a 1000 x 700 padded page turned
    // by 90 degrees, that shifts it from (500, 350) to (350, 500); without it, corners would be
    // cut off.
    R.at<double>(0, 2) += bounds.width / 2.0 - centre.x;
    R.at<double>(1, 2) += bounds.height / 2.0 - centre.y;
    cv::Mat turned;
    cv::warpAffine(padded, turned, R, {int(std::ceil(bounds.width)), int(std::ceil(bounds.height))},
                   cv::INTER_AREA, cv::BORDER_CONSTANT, lid);
    cv::Mat f = to_float(turned) * 0.97;
    cv::GaussianBlur(f, f, {0, 0}, 0.6);
    add_noise(f, 2.0, rng);
    return to_bytes(f);
}

namespace {

const char* const REPORT_ABOVE[] = {
    "4.2  The data page",
    "",
    "The data page carries the holder's portrait and the printed personal data in the visual",
    "inspection zone, and the machine readable zone along its lower edge. Labels are printed",
    "in the issuing State's language followed by a translation; values are printed in a larger",
    "type. The figure below shows the layout of a page as issued, at a reduced scale.",
};

const char* const REPORT_BELOW[] = {
    "The zone at the foot of the page repeats the holder's name, the document number, the",
    "dates of birth and expiry, the nationality and the sex, each guarded by a check digit,",
    "so that a reader can verify what it has read. Optional data may follow the expiry date.",
    "Issuing authorities should keep the zone clear of any background print, lamination",
    "defects or security features that would lower the contrast of the characters.",
    "",
    "4.3  Cards in the ID-1 size",
    "",
    "Identity cards place the printed data on the front and the zone on the back, in three",
    "lines of thirty characters; the address and the place of birth are printed on the back.",
};

const char* const LETTER[] = {
    "Estimado cliente:",
    "",
    "Le agradecemos que haya elegido nuestro hotel para su estancia del mes de marzo.",
    "Como le indicamos por teléfono, la habitación estará disponible a partir de las",
    "catorce horas del día de su llegada, y el desayuno se sirve en el salón de la",
    "planta baja desde las siete y media hasta las diez y media de la mañana.",
    "",
    "Si desea reservar mesa en el restaurante o necesita un traslado desde el",
    "aeropuerto, no dude en comunicárselo a nuestro personal de recepción, que le",
    "atenderá con mucho gusto a cualquier hora del día o de la noche.",
    "",
    "Aprovechamos la ocasión para recordarle que el aparcamiento del hotel tiene",
    "plazas limitadas y que conviene solicitarlo con antelación. Las mascotas de",
    "pequeño tamaño son bienvenidas en las habitaciones de la segunda planta.",
    "",
    "Esperamos que disfrute de su visita y quedamos a su entera disposición.",
    "",
    "Atentamente,",
};

} // namespace

cv::Mat figure_page(const cv::Mat& document, int figure_width, unsigned seed) {
    cv::RNG rng(seed * 32452843u + 7);
    cv::Mat page(1754, 1240, CV_8UC3, cv::Scalar(252, 252, 251));
    const cv::Scalar ink(30, 30, 30);
    draw_text(page, "Travel documents: layout of the data page", {120, 90}, 20, Font::Serif, {90, 90, 90});
    cv::line(page, {120, 104}, {1120, 104}, {150, 150, 150}, 1, cv::LINE_AA);
    int y = 170;
    for (const char* line : REPORT_ABOVE) {
        // A leading 4 marks a section heading, so body text starting with that digit would turn
        // bold as well. Empty strings just leave a gap of one line.
        draw_text(page, line, {120, y}, 26, line[0] == '4' ? Font::SerifBold : Font::Serif, ink);
        y += 40;
    }
    cv::Mat fig;
    const int fh = figure_width * document.rows / document.cols;
    cv::resize(document, fig, {figure_width, fh}, 0, 0, cv::INTER_AREA);
    // The six lines above put y at 410, so the figure starts at row 430. It must be at most 1240
    // wide and 1324 high, or the region leaves the page and OpenCV throws.
    const cv::Rect where((page.cols - figure_width) / 2, y + 20, figure_width, fh);
    fig.copyTo(page(where));
    cv::rectangle(page, where, {90, 90, 90}, 1, cv::LINE_AA);
    y = where.br().y + 50;
    draw_text(page, "Figure 7.  A data page as issued", {where.x, y}, 22, Font::SerifBold, ink);
    y += 70;
    for (const char* line : REPORT_BELOW) {
        draw_text(page, line, {120, y}, 26, line[0] == '4' ? Font::SerifBold : Font::Serif, ink);
        y += 40;
    }
    // The page number stays at row 1700 while the text moves with the figure: the last report line
    // sits at 910 plus the figure's height.
    draw_text(page, "- 37 -", {590, 1700}, 20, Font::Serif, ink);
    cv::Mat f = to_float(page);
    cv::GaussianBlur(f, f, {0, 0}, 0.5);
    add_noise(f, 2.0, rng);
    return to_bytes(f);
}

cv::Mat open_booklet(const cv::Mat& data_page, const cv::Mat& facing_page) {
    // Both pages must have the same size and type, because the facing page is copied into a region
    // measured from the data page. It goes above the fold and the data page below.
    const int m = 24, W = data_page.cols, H = data_page.rows;
    cv::Mat flat(2 * H + 2 * m, W + 2 * m, CV_8UC3, cv::Scalar(48, 36, 112)); // the cover
    facing_page.copyTo(flat(cv::Rect(m, m, W, H)));
    data_page.copyTo(flat(cv::Rect(m, m + H, W, H)));
    // The page edges of the block show as thin lines along the outer sides.
    for (int k = 1; k <= 3; ++k)
        cv::rectangle(flat, cv::Rect(m - 3 * k, m - 3 * k, W + 6 * k, 2 * H + 6 * k), {200, 205, 210}, 1);
    // Towards the fold the pages curve down: seen from above they narrow a little and darken.
    const double fold = m + H;
    cv::Mat map_x(flat.size(), CV_32F), map_y(flat.size(), CV_32F);
    const double cx = flat.cols / 2.0;
    for (int y = 0; y < flat.rows; ++y) {
        const double dy = (y - fold) / 140.0;
        // remap asks where each output pixel comes from, so a factor above 1 reads farther out and
        // the page looks narrower, by about 2.5 percent at the fold.
        const double pinch = 1 + 0.025 * std::exp(-dy * dy);
        // Zero at the fold and opposite in sign on its two sides: rows are read from farther away,
        // by up to about 6 pixels some 140 rows off, which squeezes the print near the fold.
        const double sag = 10 * std::tanh(dy) * std::exp(-dy * dy / 4);
        for (int x = 0; x < flat.cols; ++x) {
            map_x.at<float>(y, x) = float(cx + (x - cx) * pinch);
            map_y.at<float>(y, x) = float(y + sag);
        }
    }
    cv::Mat curved;
    cv::remap(flat, curved, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(48, 36, 112));
    cv::Mat f = to_float(curved);
    cv::Mat shade(curved.size(), CV_32F);
    for (int y = 0; y < shade.rows; ++y) {
        const double dy = (y - fold) / 30.0;
        // The fold keeps 60 percent of the light, and 30 rows away it is already back to about 85
        // percent.
        shade.row(y).setTo(float(1 - 0.4 * std::exp(-dy * dy)));
    }
    light(f, shade);
    return to_bytes(f);
}

cv::Mat blank_wall(cv::Size size, unsigned seed) {
    cv::RNG rng(seed * 2654435761u + 11);
    cv::Mat f = to_float(surface(Surface::Wall, size, seed));
    // Odd seeds get the window and even seeds the lamp, so consecutive seeds cover both kinds of
    // light.
    if (seed % 2) {
        // A window to one side: light falls off steadily across the wall.
        light(f, falloff(size, rng.uniform(0.45, 0.7), 0.15, rng));
    } else {
        // A lamp: a bright pool fading into the corners.
        const cv::Point2d at(size.width * rng.uniform(0.2, 0.8), size.height * rng.uniform(0.1, 0.5));
        const double spread = size.width * rng.uniform(0.35, 0.6);
        cv::Mat pool(size, CV_32F);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const double d2 = ((x - at.x) * (x - at.x) + (y - at.y) * (y - at.y)) / (spread * spread);
                // The factor is 1.1 at the centre of the pool, about 0.66 one spread away, and
                // sinks towards 0.4. through_camera then lays its own falloff on top.
                pool.at<float>(y, x) = float(0.4 + 0.7 * std::exp(-d2));
            }
        light(f, pool);
    }
    return through_camera(f, rng);
}

cv::Mat text_page(unsigned seed) {
    cv::Mat page(1754, 1240, CV_8UC3, cv::Scalar(250, 251, 251));
    const cv::Scalar ink(35, 32, 30);
    draw_text(page, "HOTEL MIRADOR DEL PRADO", {120, 120}, 40, Font::SerifBold, {90, 60, 30});
    draw_text(page, "Recepción · Reservas · Eventos", {120, 162}, 22, Font::Serif, {110, 100, 90});
    draw_text(page, "Madrid, 12 de marzo de 2024", {780, 280}, 24, Font::Serif, ink);
    int y = 380;
    for (const char* line : LETTER) {
        draw_text(page, line, {120, y}, 26, Font::Serif, ink);
        y += 42;
    }
    cv::RNG rng(seed);
    std::vector<cv::Point> pts;
    for (int i = 0; i <= 120; ++i) {
        const double t = i / 120.0;
        // The seed enters as a phase of the vertical swing, so it changes the signature's shape
        // while the letter stays the same. The curve hangs from y, the baseline after the last
        // line, and moves with the letter's length.
        pts.emplace_back(int(130 + 260 * t + 20 * std::sin(t * 31)),
                         int(y + 60 + 28 * std::sin(t * 17 + seed)));
    }
    cv::polylines(page, pts, false, {120, 50, 30}, 2, cv::LINE_AA);
    draw_text(page, "La Dirección", {130, y + 140}, 24, Font::Serif, ink);
    return page;
}

} // namespace docuvio::testing
