// Reads screenshots of Pulsino's window (full layout, 100 %) and measures what a
// person reads on them.
//   contrast_table table LIGHT.png DARK.png [REFERENCE.png]
//     prints, for each caption, label, value, button and note picture, the
//     colour it is drawn in, its background and their contrast ratio on both
//     screenshots; the dark one must reach 4.5:1 for text and 3:1 for pictures,
//     the light one must show the described colours: its strongest colour and
//     the share of its pixels that are shades between the described colour and
//     the background (softened edges), and equal REFERENCE.png pixel for pixel
//     when given. Exit status 1 when any of that fails.
//   contrast_table scale ONE.png SCALED.png N
//     compares the note pictures of a screenshot at N times (N whole) with the
//     one at 1x: a picture enlarged by repeating its pixels has every aligned
//     N x N block of one colour; one drawn at the screen's resolution does not.
//     Exit status 1 when a picture looks enlarged.
#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double Luminance(QRgb c)
{
    return 0.2126 * Linear(qRed(c) / 255.0) + 0.7152 * Linear(qGreen(c) / 255.0) + 0.0722 * Linear(qBlue(c) / 255.0);
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A button's face is shaded by the style, so its text has no single
// background to be a shade against: the light button is only reported (the
// comparison with REFERENCE.png covers it).
enum TKind { kText, kButton, kPicture };

struct TItem {
    const char* Name;
    QRect Area; // in the window's client area at 100 %
    TKind Kind;
    QRgb Described; // on the light palette
};

constexpr QRgb kMaroon = 0xff800000;
constexpr QRgb kNavy = 0xff000080;
constexpr QRgb kGreen = 0xff008000;
constexpr QRgb kBlack = 0xff000000;

// The groups lie at (4, 4) Info, (180, 4) Delay Time and (340, 4) Pitch
// Transpose; the areas are the children's places in the window, the values'
// without their borders (and the spin buttons).
const std::vector<TItem> kItems = {
    {"caption Info", {10, 4, 24, 13}, kText, kMaroon},
    {"caption Delay Time", {186, 4, 60, 13}, kText, kMaroon},
    {"caption Pitch Transpose", {346, 4, 84, 13}, kText, kMaroon},
    {"label BPM", {11, 21, 24, 13}, kText, kGreen},
    {"label ms", {18, 44, 17, 13}, kText, kGreen},
    {"label more info...", {106, 44, 57, 12}, kText, kBlack},
    {"label Source BPM", {348, 23, 56, 13}, kText, kNavy},
    {"label Target BPM", {349, 45, 55, 13}, kText, kNavy},
    {"label Tuning", {366, 70, 38, 13}, kText, kGreen},
    {"value BPM", {42, 21, 48, 14}, kText, kBlack},
    {"value ms", {42, 44, 48, 14}, kText, kBlack},
    {"value delay 1", {204, 23, 48, 14}, kText, kBlack},
    {"value delay 2", {204, 45, 48, 14}, kText, kBlack},
    {"value delay 3", {278, 23, 48, 14}, kText, kBlack},
    {"value delay 4", {278, 45, 48, 14}, kText, kBlack},
    {"value Source BPM", {412, 23, 54, 14}, kText, kBlack},
    {"value Target BPM", {412, 45, 54, 14}, kText, kBlack},
    {"value Tuning", {412, 70, 72, 16}, kText, kBlack},
    {"button Reset", {7, 74, 38, 17}, kButton, kBlack},
    {"button Tap", {56, 74, 117, 17}, kButton, kBlack},
    {"button Length Change", {248, 70, 78, 15}, kButton, kBlack},
    {"picture half", {187, 22, 11, 16}, kPicture, kBlack},
    {"picture quarter", {187, 44, 11, 16}, kPicture, kBlack},
    {"picture eighth", {261, 22, 11, 16}, kPicture, kBlack},
    {"picture sixteenth", {261, 44, 11, 16}, kPicture, kBlack},
};

struct TMeasure {
    QRgb Ink;
    QRgb Background;
    double Ratio;
};

// The background is the commonest colour of the area; the ink the colour of
// the strongest contrast to it that covers at least three pixels (so that a
// stray pixel of a softened edge does not count).
TMeasure Measure(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    TMeasure m{background, background, 1.0};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = Contrast(it.key(), background);
        if (it.value() >= 3 && ratio > m.Ratio)
            m = {it.key(), background, ratio};
    }
    return m;
}

QString Hex(QRgb c) { return QColor(c).name(); }

// The share of the area's other pixels that lie between the background and
// `ink`, as the softened edges of text or a picture drawn in `ink` do.
double BlendShare(const QImage& image, const QRect& area, QRgb background, QRgb ink)
{
    const double dr = qRed(ink) - qRed(background);
    const double dg = qGreen(ink) - qGreen(background);
    const double db = qBlue(ink) - qBlue(background);
    const double length2 = dr * dr + dg * dg + db * db;
    int others = 0;
    int blends = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((p | 0xff000000) == (background | 0xff000000))
                continue;
            ++others;
            const double pr = qRed(p) - qRed(background);
            const double pg = qGreen(p) - qGreen(background);
            const double pb = qBlue(p) - qBlue(background);
            const double t = std::clamp((pr * dr + pg * dg + pb * db) / length2, 0.0, 1.0);
            const double er = pr - t * dr;
            const double eg = pg - t * dg;
            const double eb = pb - t * db;
            blends += std::sqrt(er * er + eg * eg + eb * eb) <= 12.0 ? 1 : 0;
        }
    }
    return others == 0 ? 0.0 : static_cast<double>(blends) / others;
}

int Table(const char* lightPath, const char* darkPath, const char* referencePath)
{
    const QImage light = QImage(QString::fromLocal8Bit(lightPath)).convertToFormat(QImage::Format_RGB32);
    const QImage dark = QImage(QString::fromLocal8Bit(darkPath)).convertToFormat(QImage::Format_RGB32);
    if (light.isNull() || dark.isNull()) {
        std::fprintf(stderr, "contrast_table: cannot read the screenshots\n");
        return 2;
    }
    int failures = 0;
    std::printf("%-24s | %-7s %-7s %6s %-7s %6s | %-7s %-7s %6s %-5s\n", "item", "light", "on", "ratio", "in", "shades",
                "dark", "on", "ratio", "mark");
    for (const TItem& item : kItems) {
        const TMeasure l = Measure(light, item.Area);
        const TMeasure d = Measure(dark, item.Area);
        const double mark = item.Kind == kPicture ? 3.0 : 4.5;
        // Softened edges rarely reach the full colour; the item is drawn in
        // its described colour when its other pixels are shades between that
        // and the background (a group's frame passing by aside).
        const double share = BlendShare(light, item.Area, l.Background, item.Described);
        const bool lightOk = item.Kind == kButton || share >= 0.9;
        const bool darkOk = d.Ratio >= mark;
        failures += (lightOk ? 0 : 1) + (darkOk ? 0 : 1);
        std::printf("%-24s | %s %s %6.2f %s %5.0f%% %s | %s %s %6.2f %-5.1f %s\n", item.Name, qPrintable(Hex(l.Ink)),
                    qPrintable(Hex(l.Background)), l.Ratio, qPrintable(Hex(item.Described)), 100.0 * share,
                    item.Kind == kButton ? "- " : lightOk ? "ok" : "OTHER", qPrintable(Hex(d.Ink)), qPrintable(Hex(d.Background)), d.Ratio, mark,
                    darkOk ? "ok" : "UNDER");
    }
    if (referencePath != nullptr) {
        const QImage reference = QImage(QString::fromLocal8Bit(referencePath)).convertToFormat(QImage::Format_RGB32);
        long differing = 0;
        if (reference.size() != light.size()) {
            differing = -1;
        } else {
            for (int y = 0; y < light.height(); ++y)
                for (int x = 0; x < light.width(); ++x)
                    differing += light.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
        }
        if (differing < 0)
            std::printf("light screenshot against %s: other size\n", referencePath);
        else
            std::printf("light screenshot against %s: %ld pixels differ\n", referencePath, differing);
        failures += differing == 0 ? 0 : 1;
    }
    std::printf("%s\n", failures == 0 ? "all items at their mark" : "some items miss their mark");
    return failures == 0 ? 0 : 1;
}

int Scale(const char* onePath, const char* scaledPath, int n)
{
    const QImage one = QImage(QString::fromLocal8Bit(onePath)).convertToFormat(QImage::Format_RGB32);
    const QImage scaled = QImage(QString::fromLocal8Bit(scaledPath)).convertToFormat(QImage::Format_RGB32);
    if (one.isNull() || scaled.isNull() || n < 2) {
        std::fprintf(stderr, "contrast_table: cannot read the screenshots\n");
        return 2;
    }
    int failures = 0;
    std::printf("%-18s | %8s %14s %16s\n", "picture", "blocks", "not one colour", "differ from 1x*" );
    for (const TItem& item : kItems) {
        if (item.Kind != kPicture)
            continue;
        const QRect area(item.Area.topLeft() * n, item.Area.size() * n);
        const QRgb background = Measure(scaled, area).Background;
        // The 1x picture enlarged by repeating its pixels.
        const QImage enlarged = one.copy(item.Area).scaled(item.Area.size() * n);
        int inked = 0;
        int uneven = 0;
        long differing = 0;
        for (int by = 0; by < area.height(); by += n) {
            for (int bx = 0; bx < area.width(); bx += n) {
                const QRgb first = scaled.pixel(area.left() + bx, area.top() + by);
                bool same = true;
                bool ink = false;
                for (int y = by; y < by + n; ++y) {
                    for (int x = bx; x < bx + n; ++x) {
                        const QRgb p = scaled.pixel(area.left() + x, area.top() + y);
                        same = same && p == first;
                        ink = ink || p != background;
                        differing += p != enlarged.pixel(x, y) ? 1 : 0;
                    }
                }
                inked += ink ? 1 : 0;
                uneven += ink && !same ? 1 : 0;
            }
        }
        const double share = inked == 0 ? 0.0 : 100.0 * uneven / inked;
        // Repeated pixels leave every block even; drawn outlines have soft edges.
        const bool sharp = inked > 0 && share >= 25.0;
        failures += sharp ? 0 : 1;
        std::printf("%-18s | %8d %13.0f%% %16ld %s\n", item.Name, inked, share, differing,
                    sharp ? "drawn at the screen's resolution" : "ENLARGED");
    }
    std::printf("(* pixels of the %dx picture that differ from the 1x one enlarged %d times)\n", n, n);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "table") == 0)
        return Table(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    if (argc == 5 && std::strcmp(argv[1], "scale") == 0)
        return Scale(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: contrast_table table LIGHT.png DARK.png [REFERENCE.png]\n"
                         "       contrast_table scale ONE.png SCALED.png N\n");
    return 2;
}
