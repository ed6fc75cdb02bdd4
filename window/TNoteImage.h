#pragma once
// One note picture of the delay table. Where the window is drawn at its own
// pixel size it shows the note's bitmap with its transparent colour left out;
// where the screen scales it (1.5x, 2x, 3x), the same shapes are drawn as
// outlines at the screen's resolution, so that they stay sharp. Its colours
// are set by the window to suit the palette.

#include <QColor>

#include "NotePictures.h"
#include "TImage.h"

namespace pulsino {

class TNoteImage : public TImage {
    Q_OBJECT
public:
    TNoteImage(TNoteValue note, TNoteStyle style, QWidget* parent = nullptr);

    // The notes in `ink` with edge pixels in `edge` (black and grey at first).
    void SetInk(const QColor& ink, const QColor& edge);
    QColor Ink() const { return FInk; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TNoteValue FNote;
    TNoteStyle FStyle;
    QColor FInk{0, 0, 0};
    QColor FEdge{128, 128, 128};
};

} // namespace pulsino
