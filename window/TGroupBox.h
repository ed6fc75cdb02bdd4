#pragma once
// A group box drawn in the classic way whatever the application style: an
// etched frame on the group's own rectangle whose top line runs through the
// middle of the caption, and the caption drawn over that line with a small gap
// on either side. The children keep their absolute places, so the frame must
// stay clear of them: it lies on the outer two pixels of the group, and the
// caption stays above the first row of children.

#include <QGroupBox>

namespace pulsino {

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    // Pixels from the group's left edge to the caption's first letter.
    static constexpr int kCaptionIndent = 8;
    // Pixels kept free of the frame on either side of the caption.
    static constexpr int kCaptionGap = 2;
    // Width of the etched frame line: a shadow and a highlight pixel.
    static constexpr int kFrameWidth = 2;

    explicit TGroupBox(const QString& caption, QWidget* parent = nullptr);

    // The rectangle whose outer two pixels the frame paints: the whole group
    // but for the part above the caption's middle.
    QRect FrameRect() const;

    // The part of the top line left out for the caption, the gaps included;
    // it spans the caption's full height.
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pulsino
