/*
 * Works out text and picture colours from a palette by measuring contrast. Colours are turned into
 * luminance, two luminances into a ratio, and the searches try candidates in small steps until the
 * ratio reaches its target. IsDarkPalette decides first: on a light palette the text and picture
 * colours are fixed, and only a dark one leads to a search or a mix.
 */
#include "FormColours.h"

#include <algorithm>
#include <cmath>

namespace pulsino {

namespace {

// Undoes the sRGB curve for a channel from 0 to 1: 128 of 255 is 0.502 and gives about 0.216.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

bool IsBlack(const QColor& colour) { return colour.red() == 0 && colour.green() == 0 && colour.blue() == 0; }

} // namespace

double RelativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette)
{
    return RelativeLuminance(palette.color(QPalette::Window)) < RelativeLuminance(palette.color(QPalette::WindowText));
}

QColor ReadableText(const QColor& described, const QPalette& palette, QPalette::ColorRole text,
                    QPalette::ColorRole background)
{
    if (!IsDarkPalette(palette))
        return described;
    // Black has no hue to keep, so lightening it would only give a grey.
    if (IsBlack(described))
        return palette.color(text);
    // The same hue and saturation, lighter step by step until it reads well
    // with a margin, or at least reads well where the window is too light for
    // a margin; white at the latest.
    const QColor ground = palette.color(background);
    const QColor hsl = described.toHsl();
    constexpr int kPalest = 240; // lighter than this, a tint hardly shows its hue
    // The second pass starts again from the described lightness, and runs only if no tint up to
    // kPalest reached the first target.
    for (const double target : {kTintContrast, kTextContrast}) {
        for (int lightness = hsl.lightness(); lightness <= kPalest; ++lightness) {
            const QColor tint = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
            if (ContrastRatio(tint, ground) >= target)
                return tint;
        }
    }
    return QColor(255, 255, 255);
}

QColor StandingOut(const QColor& ink, const QColor& ground, double contrast)
{
    const QColor from = ground.toRgb();
    const QColor to = ink.toRgb();
    constexpr int kSteps = 64;
    for (int step = 1; step <= kSteps; ++step) {
        // Multiplies before dividing, as step / kSteps is 0 in whole numbers until the last step.
        // From 50 to 240, step 29 gives 50 + 5510 / 64 = 136, the first to reach a contrast of
        // 3.5.
        const auto mix = [step](int a, int b) { return a + (b - a) * step / kSteps; };
        const QColor candidate(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
        if (ContrastRatio(candidate, ground) >= contrast)
            return candidate;
    }
    return to;
}

QColor PictureInk(const QPalette& palette)
{
    return IsDarkPalette(palette) ? palette.color(QPalette::WindowText) : QColor(0, 0, 0);
}

QColor PictureEdge(const QPalette& palette)
{
    if (!IsDarkPalette(palette))
        return QColor(128, 128, 128);
    const QColor ink = palette.color(QPalette::WindowText).toRgb();
    const QColor ground = palette.color(QPalette::Window).toRgb();
    return QColor((ink.red() + ground.red()) / 2, (ink.green() + ground.green()) / 2,
                  (ink.blue() + ground.blue()) / 2);
}

} // namespace pulsino
