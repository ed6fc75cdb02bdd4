#pragma once
// A caption label that is never clipped: when its text needs more room than
// its width, it grows away from its anchor (a right-aligned label keeps its
// right edge, any other its left edge). It never shrinks below the width it
// was given, so the window keeps its designed geometry.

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

    // The font colour (the palette's window-text role).
    void SetFontColour(const QColor& colour);
    QColor FontColour() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void FitCaption();
};

} // namespace pulsino
