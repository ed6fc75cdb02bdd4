#pragma once
// A picture: draws its bitmap unscaled at its top left. When Transparent, the
// colour of the bitmap's bottom-left pixel is not painted, so the parent shows
// through around the drawing.

#include <QPixmap>
#include <QWidget>

namespace pulsino {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    // Replaces the bitmap and repaints.
    void SetPicture(const QImage& picture);

    bool Transparent() const { return FTransparent; }
    // Masks out the bottom-left pixel's colour when true.
    void SetTransparent(bool transparent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdatePixmap();

    QImage FPicture;
    QPixmap FPixmap;
    bool FTransparent = false;
};

} // namespace pulsino
