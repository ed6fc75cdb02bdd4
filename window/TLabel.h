#pragma once
// A caption label that is never clipped: when its text needs more room than
// its width, it grows away from its anchor (a right-aligned label keeps its
// right edge, any other its left edge). It never shrinks below the width it
// was given, so the window keeps its designed geometry. A label that takes the
// focus shows a focus frame while it has it.

#include <QLabel>

namespace pulsino {

class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    // Sets the text and widens the label when the text needs it.
    void SetCaption(const QString& caption);

    // Places the label and widens it when its text needs it.
    void SetBounds(int left, int top, int width, int height);

    // The font colour as described; it is shown as it is on a light palette
    // and as a readable tint of itself on a dark one (ReadableText).
    void SetFontColour(const QColor& colour);
    QColor DescribedColour() const { return FDescribedColour; }
    // The colour shown (the palette's window-text role).
    QColor FontColour() const;
    // Shows the described colour again for the window's present palette.
    void RefreshColour();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FitCaption();

    QColor FDescribedColour;
};

} // namespace pulsino
