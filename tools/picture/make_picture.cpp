// Paints the login window's background picture, an ink-wash landscape
// (mountains in mist, a river with a fishing boat, trees on the near bank),
// and writes it as a 407 x 306 baseline JPEG with three colour components.
// Every stroke comes from fixed seeds, so the same build makes the same file.
//
//   tolu-make-picture <output.jpg>

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Quality is the JPEG quality on QImageWriter's 0 to 100 scale.
constexpr int Width = 407;
constexpr int Height = 306;
constexpr int Quality = 92;

// --- deterministic noise -------------------------------------------------

double hash1(std::int64_t i, std::uint32_t seed)
{
    // The index and the seed are mixed by multiply and shift steps. The top 53 bits, divided by
    // 2^53, give a value in [0, 1) that a double holds exactly, and the same (i, seed) always
    // gives the same value.
    std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + seed * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53);
}

double hash2(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    // Folds a lattice point into a single index for hash1, so each (x, y, seed) has its own fixed
    // value.
    return hash1(x * 73856093 + y * 19349663, seed);
}

// The cubic 3t² − 2t³ runs from 0 at t = 0 to 1 at t = 1 with flat ends, so interpolated noise
// shows no creases at lattice points; smooth(0.25) = 0.15625.
double smooth(double t) { return t * t * (3 - 2 * t); }

double noise1(double x, std::uint32_t seed)
{
    const double f = std::floor(x);
    const auto i = static_cast<std::int64_t>(f);
    // Value noise blends the fixed values at the integers on either side of x: at x = 2.25 it is
    // hash(2) plus 0.15625 of the way to hash(3).
    return hash1(i, seed) + (hash1(i + 1, seed) - hash1(i, seed)) * smooth(x - f);
}

double noise2(double x, double y, std::uint32_t seed)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    const double a = hash2(ix, iy, seed), b = hash2(ix + 1, iy, seed);
    const double c = hash2(ix, iy + 1, seed), d = hash2(ix + 1, iy + 1, seed);
    // A bilinear blend of the four corner values with smoothed weights, first along x on both
    // rows, then along y between them.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Sums of octaves, in [0, 1).
double fbm1(double x, std::uint32_t seed, int octaves = 5)
{
    // Each octave roughly doubles the frequency, halves the weight and uses its own seed. Dividing
    // by the summed weights (0.96875 for five octaves) keeps the result in [0, 1).
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise1(x, seed + o * 101);
        norm += amp;
        x *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

double fbm2(double x, double y, std::uint32_t seed, int octaves = 4)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise2(x, y, seed + o * 131);
        norm += amp;
        x *= 2.01;
        y *= 2.01;
        amp *= 0.5;
    }
    return sum / norm;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Gives 0 at or below e0 and 1 at or above e1, with a smooth rise between them.
double smoothstep(double e0, double e1, double x) { return smooth(clamp01((x - e0) / (e1 - e0))); }

// A small seeded generator for stroke placement.
class Dice {
public:
    explicit Dice(std::uint32_t seed)
        : m_seed(seed)
    {
    }
    // The nth draw is hash1(n, seed), so the strokes depend on the order of calls: adding or
    // moving a draw shifts every stroke after it.
    double next() { return hash1(m_n++, m_seed); }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint32_t m_seed;
    std::int64_t m_n = 0;
};

// --- the picture as ink on paper -----------------------------------------

struct Rgb {
    double r, g, b;
};

class Sheet {
public:
    Sheet()
        : m_px(Width * Height)
    {
    }

    // Access is unchecked and row by row, so callers must keep 0 ≤ x < Width and 0 ≤ y < Height.
    Rgb &at(int x, int y) { return m_px[y * Width + x]; }

    // Lays ink of a colour over a pixel; alpha is how much it covers.
    void ink(int x, int y, const Rgb &c, double alpha)
    {
        if (x < 0 || y < 0 || x >= Width || y >= Height)
            return;
        // Pixels outside the sheet are skipped before this. The blend moves the pixel toward c by
        // alpha: a red channel of 236 under Ink's 34 at alpha 0.25 becomes 185.5.
        alpha = clamp01(alpha);
        Rgb &p = at(x, y);
        p.r += (c.r - p.r) * alpha;
        p.g += (c.g - p.g) * alpha;
        p.b += (c.b - p.b) * alpha;
    }

    QImage toImage() const
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        for (int y = 0; y < Height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < Width; ++x) {
                const Rgb &p = m_px[y * Width + x];
                // Channels stay doubles throughout the painting and are clamped to 0–255 and
                // rounded only here.
                line[x] = qRgb(std::lround(std::clamp(p.r, 0.0, 255.0)),
                    std::lround(std::clamp(p.g, 0.0, 255.0)), std::lround(std::clamp(p.b, 0.0, 255.0)));
            }
        }
        return image;
    }

    // Lays an image painted with QPainter (ink as alpha) over the sheet.
    void overlay(const QImage &layer, const Rgb &c)
    {
        for (int y = 0; y < Height; ++y) {
            // Only alpha is read, so layers are painted in black with alpha as the amount of ink,
            // and each layer must be Width by Height. Fully clear pixels are skipped.
            const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
            for (int x = 0; x < Width; ++x)
                if (const int a = qAlpha(line[x]))
                    ink(x, y, c, a / 255.0);
        }
    }

private:
    std::vector<Rgb> m_px;
};

const Rgb Ink{34, 36, 42};

void paper(Sheet &s)
{
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // grain is fine noise; fibre changes slowly across x and fast down y, which gives
            // horizontal streaks. Both are centred on 0.
            const double grain = fbm2(x * 0.9, y * 0.9, 11, 2) - 0.5;
            const double fibre = fbm2(x * 0.04, y * 0.6, 12, 3) - 0.5;
            const double dx = (x - Width / 2.0) / Width, dy = (y - Height / 2.0) / Height;
            // age darkens the paper away from the centre: at a corner dx = dy = 0.5, so the factor
            // drops to 0.89 before its own noise term.
            const double age = 1 - 0.22 * (dx * dx + dy * dy) - 0.05 * (fbm2(x * 0.01, y * 0.01, 13) - 0.5);
            s.at(x, y) = {(236 + grain * 7 + fibre * 5) * age, (229 + grain * 7 + fibre * 5) * age,
                (208 + grain * 6 + fibre * 4) * age};
        }
}

// A range of mountains: its ridge line, how dark its ink is, and where mist
// swallows its foot.
struct Range {
    // base is the ridge's row with no peaks; rows grow downward, so peaks are subtracted from it.
    double base;
    struct Peak {
        double centre, height, width;
    };
    std::vector<Peak> peaks;
    double roughness;
    std::uint32_t seed;
    Rgb colour;
    double density;
    // The range fades from full ink at row mistTop to none at row mistBottom.
    double mistTop, mistBottom;
    double textureScale;

    double ridge(double x) const
    {
        double y = base - roughness * (fbm1(x / 38.0, seed) - 0.5) * 2;
        for (const Peak &p : peaks) {
            const double t = (x - p.centre) / p.width;
            // Each peak is a Gaussian bump. With centre 285, height 150 and width 48, it lifts the
            // ridge by about 150 at x = 285 and by about 55 at x = 333, where t = 1; each lift is
            // scaled by 0.85 to 1.15 from noise.
            y -= p.height * std::exp(-t * t) * (0.85 + 0.3 * fbm1(x / 17.0, seed + 7));
        }
        return y;
    }
};

void mountains(Sheet &s, const Range &r)
{
    for (int x = 0; x < Width; ++x) {
        const double top = r.ridge(x);
        // The difference between neighbouring columns tilts the streaks, so they run along the
        // slope instead of straight down.
        const double slope = r.ridge(x + 1) - r.ridge(x - 1);
        for (int y = std::max(0, static_cast<int>(top)); y < Height; ++y) {
            const double depth = y - top;
            // For a ridge at 100.3, row 100 gets 0.7 cover and row 101 gets full cover.
            const double cover = clamp01(y + 1 - top); // anti-aliased ridge
            // Ink gathers at the contour and runs down the slopes in streaks
            // (the texture strokes), thinning into mist below.
            const double contour = std::exp(-depth / 2.2);
            const double streak = fbm2(
                (x + slope * depth * 0.6) * r.textureScale * 0.35, depth * r.textureScale * 0.08, r.seed + 3);
            const double wash = fbm2(x * 0.02, y * 0.03, r.seed + 5);
            const double body = 0.22 + 0.55 * smoothstep(0.45, 0.75, streak) + 0.25 * wash;
            // mist is 1 above mistTop and 0 below mistBottom, so the foot of each range vanishes
            // into the paper.
            const double mist = 1 - smoothstep(r.mistTop, r.mistBottom, y);
            // The stronger of the contour line and the streaked body wins. The body weakens with
            // depth, down to 0.55 of its strength far below the ridge.
            const double shade = std::max(contour, body * (0.55 + 0.45 * std::exp(-depth / 40.0)));
            s.ink(x, y, r.colour, r.density * cover * shade * mist);
        }
    }
}

void river(Sheet &s)
{
    // The water is left as lighter paper, with a faint cool tint and a few
    // drawn ripples.
    for (int y = 214; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // Lifts the water toward a pale colour, rising from nothing at row 214 to 0.35 by row
            // 226, so the river's edge has no hard line.
            const double lift = 0.35 * smoothstep(214, 226, y);
            s.ink(x, y, {244, 242, 232}, lift);
            const double ripple = noise2(x * 0.035, y * 0.55, 41);
            // Ripples are drawn only where the stretched noise falls in a narrow band, about 0.78
            // to 0.95, which gives thin broken lines.
            const double band = smoothstep(0.78, 0.86, ripple) * (1 - smoothstep(0.86, 0.95, ripple));
            // Ripples fade in between rows 216 and 240, so the water near the far shore stays
            // plain.
            s.ink(x, y, Ink, 0.22 * band * smoothstep(216, 240, y));
        }
}

void farShore(Sheet &s)
{
    for (int x = 150; x < Width; ++x) {
        // The shore starts at x = 150 and rises three rows by x = 190, with up to four more rows
        // of noise.
        const double top = 211 - 4 * fbm1(x / 12.0, 51) - 3 * smoothstep(150, 190, x);
        // Ink thins with distance below the top: 0.45 at the top, 0.15 six rows down and none from
        // nine rows, where ink() clamps the negative alpha to zero. The first 25 columns fade in
        // from the left.
        for (int y = static_cast<int>(top); y < 217; ++y)
            s.ink(x, y, Ink, (0.45 - 0.3 * (y - top) / 6) * clamp01((x - 150) / 25.0));
    }
}

// The bank's top drops lower toward the right: about row 236 at x = 0 and row 300 at x = 200, give
// or take 5 rows of noise.
double nearBankTop(double x) { return 236 + 0.0016 * x * x - 10 * (fbm1(x / 20.0, 61) - 0.5); }

void nearBank(Sheet &s)
{
    for (int x = 0; x < 240; ++x) {
        const double top = nearBankTop(x);
        for (int y = std::max(0, static_cast<int>(top)); y < Height; ++y) {
            const double depth = y - top;
            const double streak = fbm2(x * 0.12, y * 0.03, 63);
            // The same scheme as the mountains: a dark contour or a streaked body, an anti-aliased
            // top, and a fade-out between x = 200 and 240, where the loop ends.
            const double alpha
                = std::max(std::exp(-depth / 2.5) * 0.85, 0.2 + 0.45 * smoothstep(0.5, 0.7, streak))
                * clamp01(y + 1 - top) * (1 - smoothstep(200, 240, x));
            // The ink lightens toward the bottom edge, to half strength by the last row.
            s.ink(x, y, Ink, alpha * (1 - 0.5 * smoothstep(270, 306, y)));
        }
    }
}

// Pines and leafy trees on the near bank, painted with QPainter into an ink
// layer: trunks as tapering strokes, needles as clustered dabs.
void trees(Sheet &s)
{
    QImage layer(Width, Height, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    Dice dice(71);

    struct Tree {
        double x, height, lean;
        bool pine;
    };
    const Tree trees[] = {
        {28, 120, -6, true},
        {62, 96, 5, true},
        {98, 78, -3, false},
        {128, 62, 4, true},
        {160, 40, 2, false},
    };
    for (const Tree &t : trees) {
        // Each root sits three rows below the bank's top, so the trunk stands in the ground.
        const double base = nearBankTop(t.x) + 3;
        const QPointF root(t.x, base);
        const QPointF top(t.x + t.lean, base - t.height);

        QPainterPath trunk;
        trunk.moveTo(root + QPointF(-2.6, 0));
        // Both sides of the trunk meet at top, so it tapers from 5.4 wide at the root to a point.
        trunk.cubicTo(root + QPointF(-2, -t.height * 0.4), top + QPointF(-2, t.height * 0.35), top);
        trunk.cubicTo(top + QPointF(1.5, t.height * 0.35), root + QPointF(2.5, -t.height * 0.4),
            root + QPointF(2.8, 0));
        trunk.closeSubpath();
        p.fillPath(trunk, QColor(0, 0, 0, 215));

        if (t.pine) {
            // Tiers of needles, wider towards the middle of the tree.
            for (double f = 0.18; f < 1.0; f += 0.11) {
                const QPointF at = root + (top - root) * f;
                // sin(f·3.1) peaks near f = 0.5, so the middle tiers reach farthest: on a tree 120
                // tall they reach about 33.
                const double reach = (10 + t.height * 0.16) * std::sin(f * 3.1) + 4;
                for (int side : {-1, 1}) {
                    const int dabs = 9;
                    for (int i = 0; i < dabs; ++i) {
                        // Dabs are spread evenly out along the branch with some jitter, and the
                        // 3u² term makes the outer ones droop.
                        const double u = (i + dice.next()) / dabs;
                        const QPointF c
                            = at + QPointF(side * reach * u, -2 + 3 * u * u + dice.between(-1.5, 1.5));
                        p.setPen(Qt::NoPen);
                        p.setBrush(QColor(0, 0, 0, static_cast<int>(dice.between(90, 170))));
                        p.drawEllipse(c, dice.between(2.0, 3.6), dice.between(1.0, 1.8));
                    }
                    QPen branch(QColor(0, 0, 0, 170), 1.1);
                    p.setPen(branch);
                    p.drawLine(at, at + QPointF(side * reach * 0.8, 1.5));
                }
            }
        } else {
            // A round crown of dotted leaves.
            const QPointF crown = top + QPointF(0, t.height * 0.2);
            const double radius = t.height * 0.38;
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 140; ++i) {
                const double a = dice.between(0, 2 * M_PI);
                // The square root spreads the dots evenly over the disc's area instead of bunching
                // them at the centre; the factors 1.2 and 0.8 then flatten the disc into an oval.
                const double r = radius * std::sqrt(dice.next());
                const QPointF c = crown + QPointF(std::cos(a) * r * 1.2, std::sin(a) * r * 0.8);
                p.setBrush(QColor(0, 0, 0, static_cast<int>(dice.between(60, 150))));
                p.drawEllipse(c, dice.between(1.0, 2.2), dice.between(1.0, 2.0));
            }
            QPen branch(QColor(0, 0, 0, 190), 1.2);
            p.setPen(branch);
            for (int i = 0; i < 4; ++i) {
                const QPointF from = root + (top - root) * dice.between(0.45, 0.8);
                p.drawLine(
                    from, from + QPointF(dice.between(-1, 1) * radius, -dice.between(0.4, 0.9) * radius));
            }
        }
    }
    p.end();
    // All trees share one layer, so overlapping dabs combine by QPainter's alpha before the layer
    // meets the sheet.
    s.overlay(layer, Ink);
}

// A fisherman's boat on the river, with a pole and its reflection.
void boat(Sheet &s)
{
    QImage layer(Width, Height, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);

    const QPointF at(272, 262);
    QPainterPath hull;
    // The hull runs from the left tip along the deck to the right tip, then back under the keel.
    hull.moveTo(at + QPointF(-24, -5));
    hull.quadTo(at + QPointF(-10, 0), at + QPointF(0, 0.5));
    hull.quadTo(at + QPointF(12, 0), at + QPointF(25, -6));
    hull.quadTo(at + QPointF(14, 5), at + QPointF(0, 5));
    hull.quadTo(at + QPointF(-14, 5), at + QPointF(-24, -5));
    p.fillPath(hull, QColor(0, 0, 0, 225));

    // The cabin's awning and the fisherman with his hat and pole.
    QPainterPath awning;
    awning.moveTo(at + QPointF(-12, 0));
    awning.quadTo(at + QPointF(-5, -10), at + QPointF(3, -0.5));
    awning.closeSubpath();
    p.fillPath(awning, QColor(0, 0, 0, 150));
    p.setPen(QPen(QColor(0, 0, 0, 220), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at + QPointF(11, 0), at + QPointF(12, -8));
    QPainterPath hat;
    hat.moveTo(at + QPointF(7.5, -8));
    hat.lineTo(at + QPointF(12.5, -12));
    hat.lineTo(at + QPointF(17, -8));
    hat.closeSubpath();
    p.fillPath(hat, QColor(0, 0, 0, 230));
    p.setPen(QPen(QColor(0, 0, 0, 200), 1.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at + QPointF(13, -6), at + QPointF(34, 12));

    // Broken reflection under the hull.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const double w = 34 - i * 6;
        p.setBrush(QColor(0, 0, 0, 70 - i * 12));
        // The bars below the hull shrink and fade, from 34 wide at alpha 70 to 10 wide at alpha
        // 22, shifted alternately so the reflection looks broken.
        p.drawRect(QRectF(at.x() - w / 2 + (i % 2 ? 3 : -2), at.y() + 7 + i * 2.5, w, 1.2));
    }
    p.end();
    s.overlay(layer, Ink);
}

void birds(Sheet &s)
{
    QImage layer(Width, Height, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 170), 1.1, Qt::SolidLine, Qt::RoundCap));
    const QPointF flock[] = {{96, 46}, {108, 40}, {117, 49}};
    for (const QPointF &b : flock) {
        QPainterPath wing;
        wing.moveTo(b + QPointF(-4, -1.5));
        wing.quadTo(b + QPointF(-2, -2), b);
        wing.quadTo(b + QPointF(2, -2.5), b + QPointF(4.5, -2));
        p.drawPath(wing);
    }
    p.end();
    s.overlay(layer, Ink);
}

QImage paint()
{
    Sheet s;
    paper(s);

    // Fields in declaration order are base, peaks {centre, height, width}, roughness, seed,
    // colour, density, mistTop, mistBottom and textureScale. The far range is pale and light, with
    // its mist from row 130 to row 185.
    const Range far{
        150, {{70, 55, 45}, {165, 35, 40}, {230, 20, 30}}, 10, 21, {120, 128, 136}, 0.35, 130, 185, 0.5};
    const Range middle{205, {{285, 150, 48}, {215, 70, 30}, {360, 105, 40}, {400, 60, 30}}, 8, 31,
        {70, 72, 78}, 0.62, 150, 212, 0.9};
    const Range cliff{250, {{10, 165, 45}, {75, 100, 35}, {130, 40, 30}}, 6, 43, Ink, 0.8, 215, 262, 1.2};
    // Later calls ink over earlier ones, so this order sets what lies in front: far range, middle
    // range, water, far shore, near cliff and bank, then trees, boat and birds.
    mountains(s, far);
    mountains(s, middle);
    river(s);
    farShore(s);
    mountains(s, cliff);
    nearBank(s);
    trees(s);
    boat(s);
    birds(s);
    return s.toImage();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    // Exactly one argument, the output path, is accepted. Exit code 2 means wrong usage and 1
    // means a failed write.
    if (argc != 2) {
        err << "usage: tolu-make-picture <output.jpg>\n";
        return 2;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpeg");
    writer.setQuality(Quality);
    writer.setProgressiveScanWrite(false); // baseline: older decoders read it too
    writer.setOptimizedWrite(false);
    // The whole picture is painted into memory before anything is written, so a failed write
    // leaves no partly painted picture behind.
    if (!writer.write(paint())) {
        err << "cannot write " << argv[1] << ": " << writer.errorString() << "\n";
        return 1;
    }
    return 0;
}
