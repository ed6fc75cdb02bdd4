// The window and its menus on light and dark palettes, on scaled screens, from
// the keyboard and through the accessibility interfaces a screen reader reads.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FormColours.h"
#include "NotePictures.h"
#include "TForm1.h"
#include "TNoteImage.h"
#include "WindowTestSupport.h"

namespace pulsino {
namespace {

const QColor kMaroon(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);

// A desktop palette from its main colours, the rest derived as styles do.
QPalette DesktopPalette(QColor window, QColor text, QColor base)
{
    // The arguments are window text, button, light, dark, mid, text, bright text, base and window.
    // lighter() and darker() scale the brightness, so for a black window all three derived shades
    // stay black.
    QPalette p(text, window, window.lighter(130), window.darker(130), window.darker(115), text, text, base, window);
    // The constructor above has no argument for the button text. Without a colour group,
    // setColor() sets it for active, inactive and disabled widgets alike.
    p.setColor(QPalette::ButtonText, text);
    return p;
}

// A named palette. The name appears in failure traces and becomes part of the parameterised test's
// name, so it has to be unique among the schemes.
struct TScheme {
    const char* Name;
    QPalette Palette;
};

// Dark palettes of common desktops and an extreme one.
std::vector<TScheme> DarkSchemes()
{
    return {
        {"Adwaita dark", DesktopPalette(QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0), QColor(0x24, 0x24, 0x24))},
        {"Breeze dark", DesktopPalette(QColor(0x31, 0x36, 0x3b), QColor(0xfc, 0xfc, 0xfc), QColor(0x1b, 0x1e, 0x20))},
        {"black", DesktopPalette(QColor(0, 0, 0), QColor(0xdd, 0xdd, 0xdd), QColor(0, 0, 0))},
        {"mid grey", DesktopPalette(QColor(0x5a, 0x5a, 0x5a), QColor(0xff, 0xff, 0xff), QColor(0x40, 0x40, 0x40))},
    };
}

// One thing a person reads on the window, the colour it is drawn in and what lies behind it.
struct TItem {
    QString Name;
    QColor Colour;
    QColor Background;
    // The least contrast ratio the item must reach against its background: kTextContrast for text,
    // kPictureContrast for note pictures.
    double Mark;
};

QColor WindowColour(const TForm1& form) { return form.palette().color(QPalette::Window); }

// Takes a snapshot of the colours the widgets report, without drawing anything. It has to be taken
// again after a change of palette, hover or tap state, because the items hold copies of the
// colours.
std::vector<TItem> Items(const TForm1& form)
{
    std::vector<TItem> items;
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (const QGroupBox* group : {static_cast<QGroupBox*>(form.DelayGroup), static_cast<QGroupBox*>(form.PicthGroup),
                                   static_cast<QGroupBox*>(form.GroupBox1)})
        items.push_back({group->objectName(), group->palette().color(QPalette::WindowText), WindowColour(form),
                         kTextContrast});
    for (const TLabel* label : form.findChildren<TLabel*>())
        items.push_back({label->objectName(), label->FontColour(), WindowColour(form), kTextContrast});
    // A field is judged against its own base colour, since its text lies on that and not on the
    // window's face.
    for (const TNumericEditor* field : form.findChildren<TNumericEditor*>())
        items.push_back({field->objectName(), field->palette().color(QPalette::Text),
                         field->palette().color(QPalette::Base), kTextContrast});
    // The button's caption likewise lies on the button's own face.
    items.push_back({"LengthBtn", form.LengthBtn->palette().color(QPalette::ButtonText),
                     form.LengthBtn->palette().color(QPalette::Button), kTextContrast});
    for (const TNoteImage* picture : form.findChildren<TNoteImage*>())
        items.push_back({picture->objectName(), picture->Ink(), WindowColour(form), kPictureContrast});
    return items;
}

// Gives each test its own temporary folder with a settings file and a clock the test sets by hand,
// so no test sees the settings or the time of another.
class ReadableWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no form is opened on a
        // folder that does not exist.
        ASSERT_TRUE(FFolder.isValid());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before Open() hands its path to the form. Binary mode keeps the line ends
        // exactly as written here.
        std::ofstream(SettingsPath(), std::ios::binary)
            << "[FORM]\r\nTOP=40\r\nLEFT=40\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1\r\nSOURCE=120\r\nTARGET=100\r\n";
    }

    std::filesystem::path SettingsPath() const
    {
        return std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
    }

    std::unique_ptr<TForm1> Open()
    {
        // The clock function captures the fixture and reads Tick at each call, so a later
        // assignment to Tick is seen by an open form. The form must not outlive the fixture; the
        // tests keep it in a local variable.
        return std::make_unique<TForm1>(SettingsPath(), [this] { return Tick; });
    }

    // Needed by tests that send keys, because keyboard focus takes effect in the active window. A
    // failed ASSERT here leaves this function but does not stop the calling test by itself.
    static void ShowActive(TForm1& form)
    {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Taps twice, so that the tap indicator and the count show.
    void TapTwice(TForm1& form)
    {
        for (uint32_t tick : {1000u, 1500u}) {
            // The clock is moved before the click, so that the form's clock and the tick given to
            // the click agree. The two taps are 500 ms apart, which is 60000 / 500 = 120 BPM.
            Tick = tick;
            test::ClickTapAt(form, tick);
        }
    }

    uint32_t Tick = 0;

private:
    // The folder and the settings file in it are removed when the fixture is destroyed.
    QTemporaryDir FFolder;
};

// Puts an application palette in place for as long as it lives.
class AppPalette {
public:
    // The change reaches the windows as a posted event.
    explicit AppPalette(const QPalette& palette) : FOld(QApplication::palette())
    {
        QApplication::setPalette(palette);
        // Delivers the posted change at once, since no event loop runs here. Without it an open
        // form would still have its old colours when the test reads them.
        QCoreApplication::sendPostedEvents();
    }
    ~AppPalette()
    {
        // Runs at the end of the scope, also when an ASSERT leaves the test early, so the next
        // test starts from the old palette. A form declared after this object is destroyed before
        // the palette goes back.
        QApplication::setPalette(FOld);
        QCoreApplication::sendPostedEvents();
    }
    // A copy would put the old palette back a second time, at the end of its own life.
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

private:
    QPalette FOld;
};

TEST(ContrastRatioTest, followsTheRelativeLuminanceOfBothColours)
{
    // Black and white stand in both orders, because the ratio must not depend on which colour
    // comes first: (1 + 0.05) / (0 + 0.05) = 21. A colour against itself gives 1, the lowest ratio
    // there is.
    struct TCase {
        QColor A, B;
        double Ratio;
    } const cases[] = {
        {QColor(0, 0, 0), QColor(255, 255, 255), 21.0},
        {QColor(255, 255, 255), QColor(0, 0, 0), 21.0},
        {QColor(119, 119, 119), QColor(119, 119, 119), 1.0},
        {QColor(118, 118, 118), QColor(255, 255, 255), 4.54},
        {QColor(128, 0, 0), QColor(0xef, 0xef, 0xef), 9.52},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(ContrastRatio(c.A, c.B), c.Ratio, 0.01) << c.A.name().toStdString() << " " << c.B.name().toStdString();
}

TEST(ReadableTextTest, keepsDescribedColoursOnALightPaletteAndTintsThemOnADarkOne)
{
    // On a light palette the function must hand back each colour unchanged, even a bright red or
    // blue.
    const QPalette light = DesktopPalette(QColor(0xef, 0xef, 0xef), kBlack, Qt::white);
    EXPECT_FALSE(IsDarkPalette(light));
    for (const QColor& c : {kMaroon, kNavy, kGreen, kBlack, QColor(0, 0, 255), QColor(255, 0, 0)})
        EXPECT_EQ(ReadableText(c, light), c);

    for (const TScheme& scheme : DarkSchemes()) {
        SCOPED_TRACE(scheme.Name);
        ASSERT_TRUE(IsDarkPalette(scheme.Palette));
        // Black has no hue that a tint could keep, so on a dark palette it becomes the palette's
        // own text colour. The coloured inputs are checked separately below.
        EXPECT_EQ(ReadableText(kBlack, scheme.Palette), scheme.Palette.color(QPalette::WindowText));
        for (const QColor& c : {kMaroon, kNavy, kGreen, QColor(0, 0, 255), QColor(255, 0, 0)}) {
            const QColor tint = ReadableText(c, scheme.Palette);
            // Measured against the window colour, which is what the labels and group titles lie
            // on.
            EXPECT_GE(ContrastRatio(tint, scheme.Palette.color(QPalette::Window)), kTextContrast);
            // A light tint of the same hue, not white or grey.
            EXPECT_EQ(tint.toHsl().hslHue(), c.toHsl().hslHue()) << tint.name().toStdString();
            // Saturation runs from 0 to 255, so more than 200 rules out a tint that has faded
            // towards grey while its hue still matches.
            EXPECT_GT(tint.toHsl().hslSaturation(), 200);
            EXPECT_GT(tint.lightness(), c.lightness());
        }
    }
}

TEST_F(ReadableWindowTest, lightPaletteShowsTheDescribedColours)
{
    auto form = Open();
    // Must come before Items(), which copies the colours: the red of Label1 and the green of
    // CountLabel are expected in the state after tapping.
    TapTwice(*form);
    // The expected colours hold for a light palette, so the test stops here if the application
    // runs with a dark one.
    ASSERT_FALSE(IsDarkPalette(form->palette()));
    // Some widgets take the desktop's text colour instead of a fixed black, so their expected
    // value is read from the application.
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    const std::vector<std::pair<QString, QColor>> described = {
        {"DelayGroup", kMaroon}, {"PicthGroup", kMaroon},  {"GroupBox1", kMaroon},     {"Label6", kNavy},
        {"Label7", kNavy},       {"Label8", kGreen},       {"Label3", kGreen},         {"Label4", kGreen},
        {"CountLabel", kGreen},  {"Label1", QColor(255, 0, 0)}, {"Label5", windowText}, {"DelayEdit1", kBlack},
        {"DelayEdit4", kBlack},  {"SourceEdit", kBlack},   {"PitchEdit", kBlack},      {"TempoEdit", windowText},
        {"TimeEdit", windowText}, {"LengthBtn", kBlack},   {"img4", kBlack},           {"img16c", kBlack},
    };
    const std::vector<TItem> items = Items(*form);
    for (const auto& entry : described) {
        SCOPED_TRACE(entry.first.toStdString());
        const auto item =
            std::find_if(items.begin(), items.end(), [&entry](const TItem& i) { return i.Name == entry.first; });
        // Stops before the iterator is used below when no widget has the listed object name.
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->Colour, entry.second);
    }
    // The window's face is expected to be the application's button colour, not its window colour.
    EXPECT_EQ(WindowColour(*form), QApplication::palette().color(QPalette::Button));
    // The pictures are the same bitmaps as ever.
    EXPECT_EQ(form->img8b->Picture(), NotePicture(TNoteValue::Eighth, TNoteStyle::DoubleDotted));
}

// Joins the fixture with a palette parameter, so each TEST_P below runs once for each dark scheme.
class DarkPalette : public ReadableWindowTest, public ::testing::WithParamInterface<TScheme> {};

TEST_P(DarkPalette, everyTextAndPictureStandsOutFromItsBackground)
{
    // Set before the form is created, so this covers a window opened on a dark desktop. A palette
    // that changes under an open window has its own test.
    AppPalette dark(GetParam().Palette);
    auto form = Open();
    TapTwice(*form); // the red tap indicator and the green count show
    // The second pass calls the hover handler directly and collects the items again, so the link's
    // hover colour has to meet the same mark.
    for (bool hovered : {false, true}) {
        if (hovered)
            form->Label5MouseEnter(); // the link turns blue
        for (const TItem& item : Items(*form)) {
            SCOPED_TRACE(item.Name.toStdString() + " " + item.Colour.name().toStdString() + " on " +
                         item.Background.name().toStdString());
            EXPECT_GE(ContrastRatio(item.Colour, item.Background), item.Mark);
        }
    }
    form->Label5MouseLeave(); // "black": the text colour
    // Leaving the link must bring back the scheme's text colour, and not a literal black that
    // would vanish on a dark window.
    EXPECT_EQ(form->Label5->FontColour(), GetParam().Palette.color(QPalette::WindowText));
    EXPECT_EQ(form->TempoEdit->palette().color(QPalette::Text), GetParam().Palette.color(QPalette::Text));
    EXPECT_EQ(qobject_cast<TNoteImage*>(form->img4)->Ink(), GetParam().Palette.color(QPalette::WindowText));
}

// A check mark of a menu item as drawn: the pixels where the menu drawn with
// the item checkable differs from it drawn with the item plain.
struct TMenuMark {
    QRect Box;      // their bounding box; empty when nothing is drawn
    int Strong = 0; // those that stand out kPictureContrast from the face
    QColor Face;    // the item's most common colour
};

// Grabs the menu twice, with the item checkable and with it plain, and takes the pixels that
// differ as the mark. This finds the mark without knowing where or how the style draws it. The
// menu must already be polished and sized. The action ends as it began, provided it was checkable.
TMenuMark MeasureMark(QMenu& menu, QAction& action)
{
    // Saved because the action is made uncheckable for the second grab; the state is put back with
    // the checkable flag below.
    const bool checked = action.isChecked();
    const QImage marked = menu.grab().toImage();
    action.setCheckable(false);
    const QImage plain = menu.grab().toImage();
    action.setCheckable(true);
    action.setChecked(checked);

    // Read after the flag is restored, so the rectangle belongs to the layout with the mark.
    // Comparing inside it keeps the other items out of the measurement.
    const QRect item = menu.actionGeometry(&action);
    // A histogram of the plain item. Its text covers fewer pixels than the area around it, so the
    // most frequent colour is the face.
    std::map<QRgb, int> counts;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x)
            ++counts[plain.pixel(x, y)];
    TMenuMark mark;
    mark.Face = QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                       })->first);
    for (int y = item.top(); y <= item.bottom(); ++y) {
        for (int x = item.left(); x <= item.right(); ++x) {
            if (marked.pixel(x, y) == plain.pixel(x, y))
                continue;
            // The box starts as a null rectangle, so the first differing pixel becomes the box and
            // later ones extend it. If no pixel differs it stays empty, which callers read as no
            // mark.
            mark.Box |= QRect(x, y, 1, 1);
            // Edge pixels blended with the face may fall below the ratio; they still widen the box
            // but are not counted as strong.
            mark.Strong += ContrastRatio(marked.pixelColor(x, y), mark.Face) >= kPictureContrast ? 1 : 0;
        }
    }
    return mark;
}

// Every check box of the window's menus, checked or not, and every radio mark
// stands out from the menu's face: its outline all round (or a filled mark)
// at 3:1 at least. An unchecked radio item has no mark.
TEST_P(DarkPalette, menuCheckBoxesAndRadioMarksStandOutFromTheMenusFace)
{
    AppPalette dark(GetParam().Palette);
    auto form = Open();
    form->N1->setChecked(true); // a checked box beside the unchecked ones
    QList<QMenu*> menus = form->PopupMenu1->findChildren<QMenu*>();
    // findChildren() returns the submenus but not the menu it is called on, so the top menu is
    // added by hand.
    menus.prepend(form->PopupMenu1);
    int boxes = 0;
    int radios = 0;
    for (QMenu* menu : menus) {
        // The menus are never shown here, so the style and the size are applied by hand before the
        // grabs and the item geometry rely on them.
        menu->ensurePolished();
        menu->adjustSize();
        for (QAction* action : menu->actions()) {
            if (!action->isCheckable() || !action->isVisible())
                continue;
            // Items in an exclusive action group are taken as radio items, the rest of the
            // checkable ones as check boxes.
            const bool radio = action->actionGroup() != nullptr && action->actionGroup()->isExclusive();
            SCOPED_TRACE(menu->objectName().toStdString() + ": " + action->text().toStdString() +
                         (action->isChecked() ? " (checked)" : " (unchecked)"));
            const TMenuMark mark = MeasureMark(*menu, *action);
            if (radio && !action->isChecked()) {
                EXPECT_TRUE(mark.Box.isEmpty());
                continue;
            }
            ASSERT_FALSE(mark.Box.isEmpty()) << "no mark drawn";
            // The number of pixels in a one-pixel frame around the box, with the four corners
            // counted once. A 13 by 13 mark gives 2 * 26 - 4 = 48.
            const int perimeter = 2 * (mark.Box.width() + mark.Box.height()) - 4;
            // At least three quarters of that number must stand out, written without division to
            // stay in whole numbers. For a perimeter of 48 this asks for 36 strong pixels, which
            // leaves room for softened corners.
            EXPECT_GE(mark.Strong * 4, perimeter * 3)
                << mark.Strong << " pixels of the " << mark.Box.width() << " x " << mark.Box.height()
                << " mark stand out from the face " << mark.Face.name().toStdString();
            ++(radio ? radios : boxes);
        }
    }
    // Lower bounds, so that the test cannot pass merely because the loop found nothing to measure.
    EXPECT_GE(boxes, 4); // "Float Window", "Click", the MIDI items
    EXPECT_GE(radios, 1); // the beats per bar
}

// The menus draw as the application's style does, also after it changes.
TEST_F(ReadableWindowTest, menusFollowTheApplicationsStyle)
{
    // Kept by name and used as the last entry of the list, so a completed run ends with the style
    // it began with.
    const QString original = QApplication::style()->name();
    auto form = Open();
    for (const QString& name : {QStringLiteral("windows"), QStringLiteral("fusion"), original}) {
        SCOPED_TRACE(name.toStdString());
        // The application takes ownership of the style and deletes the one it replaces, so a fresh
        // object is created for each round.
        QApplication::setStyle(QStyleFactory::create(name));
        QList<QMenu*> menus = form->PopupMenu1->findChildren<QMenu*>();
        menus.prepend(form->PopupMenu1);
        for (QMenu* menu : menus) {
            // Each menu is expected to have a proxy style of its own. Its base style must be the
            // application's current one, under the same name, after each change.
            const auto* style = qobject_cast<const QProxyStyle*>(menu->style());
            ASSERT_NE(style, nullptr) << menu->objectName().toStdString();
            EXPECT_EQ(style->baseStyle()->name(), name) << menu->objectName().toStdString();
        }
    }
    form->PopupMenu1->grab(); // the menus draw with the style they were given
}

INSTANTIATE_TEST_SUITE_P(ReadableWindow, DarkPalette, ::testing::ValuesIn(DarkSchemes()),
                         [](const auto& scheme) {
                             // A parameter name may hold letters, digits and underscores but no
                             // spaces, so "Adwaita dark" becomes "Adwaita_dark".
                             std::string name = scheme.param.Name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(ReadableWindowTest, followsAPaletteChangeWhileOpenAndBack)
{
    auto form = Open();
    // Copies of the colours from before the change, compared at the end with those read after the
    // palette has gone back.
    const std::vector<TItem> light = Items(*form);
    {
        // The block ends this object's life, so the old palette is back in place before the second
        // snapshot is taken.
        AppPalette dark(DarkSchemes().front().Palette);
        ASSERT_TRUE(IsDarkPalette(form->palette()));
        for (const TItem& item : Items(*form))
            EXPECT_GE(ContrastRatio(item.Colour, item.Background), item.Mark) << item.Name.toStdString();
    }
    const std::vector<TItem> again = Items(*form);
    // The snapshots are compared by index, so a different length has to stop the test first.
    ASSERT_EQ(again.size(), light.size());
    for (size_t i = 0; i < light.size(); ++i) {
        EXPECT_EQ(again[i].Colour, light[i].Colour) << light[i].Name.toStdString();
        EXPECT_EQ(again[i].Background, light[i].Background) << light[i].Name.toStdString();
    }
}

TEST_F(ReadableWindowTest, picturesOnADarkPaletteAreDrawnInTheTextColour)
{
    const QPalette palette = DarkSchemes().front().Palette;
    AppPalette dark(palette);
    auto form = Open();
    form->show();
    // Grabs the group over the area of the picture, so the shot holds the drawn note together with
    // the background behind it.
    const QImage shot = form->DelayGroup->grab(form->img4->geometry()).toImage();
    int ink = 0;
    int black = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Counts exact matches, so softened edge pixels add to neither sum. The window in this
            // scheme is a dark grey and not black, so a black pixel would be ink that did not
            // follow the palette.
            ink += shot.pixelColor(x, y) == palette.color(QPalette::WindowText) ? 1 : 0;
            black += shot.pixelColor(x, y) == kBlack ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(black, 0);
}

// The share of the aligned `n` x `n` blocks holding some ink that are not of
// one colour: 0 for a picture enlarged by repeating its pixels.
double UnevenBlocks(const QImage& image, int n)
{
    int inked = 0;
    int uneven = 0;
    // Visits whole blocks; a strip narrower than n at the right or bottom edge is left out. A 26
    // by 34 image with n = 2 has 13 by 17 blocks.
    for (int by = 0; by + n <= image.height(); by += n) {
        for (int bx = 0; bx + n <= image.width(); bx += n) {
            // Each pixel of the block is compared with its top-left one, so a single difference
            // makes the block uneven.
            const QRgb first = image.pixel(bx, by);
            bool same = true;
            bool anyInk = false;
            for (int y = by; y < by + n; ++y) {
                for (int x = bx; x < bx + n; ++x) {
                    same = same && image.pixel(x, y) == first;
                    // Ink is any pixel that is not fully transparent, so the image needs a
                    // transparent ground.
                    anyInk = anyInk || qAlpha(image.pixel(x, y)) != 0;
                }
            }
            inked += anyInk ? 1 : 0;
            uneven += anyInk && !same ? 1 : 0;
        }
    }
    // An image without ink gives 0 instead of a division by zero.
    return inked == 0 ? 0.0 : static_cast<double>(uneven) / inked;
}

// The picture widget rendered into an image of the given device pixel ratio,
// as a scaled screen's backing store is.
QImage Rendered(TNoteImage& picture, qreal ratio)
{
    // Rounded up so that a fractional ratio cuts nothing off: at 1.5 a 13 by 17 widget needs 19.5
    // by 25.5 and gets 20 by 26 pixels.
    const QSize size(static_cast<int>(std::ceil(picture.width() * ratio)),
                     static_cast<int>(std::ceil(picture.height() * ratio)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    // Set before rendering, so the widget paints in its own coordinates and the painter scales
    // them to the image's pixels.
    image.setDevicePixelRatio(ratio);
    // The empty flags replace the default, which would also draw the window background and hide
    // which pixels the widget itself paints.
    picture.render(&image, QPoint(), QRegion(picture.rect()), QWidget::RenderFlags());
    return image;
}

TEST(NoteImageScaleTest, drawsItsShapesAtTheScreensResolution)
{
    for (TNoteValue note : {TNoteValue::Half, TNoteValue::Eighth, TNoteValue::Sixteenth}) {
        TNoteImage picture(note, TNoteStyle::Triplet);
        // Leaves the background unpainted, which the ink test in UnevenBlocks() and the comparison
        // with plain outlines both depend on.
        picture.SetTransparent(true);
        picture.resize(13, 17);

        // At 1x: the bitmap itself.
        const QImage one = Rendered(picture, 1.0).convertToFormat(QImage::Format_RGB888);
        const QImage bitmap = NotePicture(note, TNoteStyle::Triplet);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 11; ++x) {
                // Background pixels are skipped because the transparent widget leaves them
                // unpainted, so they cannot match the bitmap's background colour.
                if (bitmap.pixelColor(x, y) != NoteBackground()) {
                    ASSERT_EQ(one.pixelColor(x, y), bitmap.pixelColor(x, y)) << x << ", " << y;
                }
            }
        }

        for (const qreal ratio : {1.5, 2.0, 3.0}) {
            SCOPED_TRACE(ratio);
            const QImage scaled = Rendered(picture, ratio);
            // The outlines drawn straight at the device's resolution.
            QImage drawn(scaled.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            drawn.setDevicePixelRatio(ratio);
            {
                // The inner block ends the painter before the image is compared, so that all
                // drawing on it has finished.
                QPainter painter(&drawn);
                DrawNote(painter, note, TNoteStyle::Triplet, kBlack);
            }
            // Pixel for pixel equality, edges included: the widget must draw the outlines at the
            // device's resolution and not enlarge the bitmap.
            EXPECT_EQ(scaled, drawn);
            // The blocks need a whole number of pixels, so 1.5 is left to the comparison above.
            // Repeating pixels at 2.0 or 3.0 would give a share of 0, well under the 0.3 asked
            // for.
            if (ratio == std::floor(ratio)) {
                EXPECT_GT(UnevenBlocks(scaled, static_cast<int>(ratio)), 0.3); // edges finer than a repeated pixel
            }
        }
    }
}

TEST_F(ReadableWindowTest, moreInfoIsReachedByTabShowsAFocusFrameAndOpensWithEnterOrSpace)
{
    auto form = Open();
    ShowActive(*form);
    // The field before the link in the tab order, so that a single Tab must land on the link.
    form->TimeEdit->setFocus();
    // Taken before the Tab, since the focus frame is detected as any difference from this picture.
    const QImage unfocused = form->Label5->grab().toImage();
    QTest::keyClick(form->TimeEdit, Qt::Key_Tab);
    ASSERT_TRUE(form->Label5->hasFocus());
    EXPECT_NE(form->Label5->grab().toImage(), unfocused); // the focus frame

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        // Read anew in each round because each press switches between the full and the compact
        // form; the loop therefore works from either one.
        const bool full = !form->DelayGroup->isHidden();
        // Qt::Key_Enter is the key on the number pad, which arrives with the keypad modifier.
        // Return and Space come without one.
        QTest::keyClick(form->Label5, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(form->DelayGroup->isHidden(), full);
        EXPECT_EQ(form->width(), full ? TForm1::kCompactWidth : TForm1::kFullWidth);
    }
    // Other keys are not a click.
    const bool full = !form->DelayGroup->isHidden();
    QTest::keyClick(form->Label5, Qt::Key_A);
    QTest::keyClick(form->Label5, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(!form->DelayGroup->isHidden(), full);
}

TEST_F(ReadableWindowTest, menuKeyAndShiftF10OpenTheWindowsMenu)
{
    struct TCase {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. It finds the widget once the form exists, so the table can be written before
        // that.
        QWidget* (*Focus)(TForm1&);
    };
    const auto tap = [](TForm1& f) -> QWidget* { return f.TapBtn; };
    const auto field = [](TForm1& f) -> QWidget* { return f.SourceEdit; };
    const TCase cases[] = {
        {"Menu on Tap", Qt::Key_Menu, Qt::NoModifier, tap},
        {"Shift+F10 on Tap", Qt::Key_F10, Qt::ShiftModifier, tap},
        {"Shift+F10 in a field", Qt::Key_F10, Qt::ShiftModifier, field},
        {"Menu in a field", Qt::Key_Menu, Qt::NoModifier, field},
    };
    auto form = Open();
    ShowActive(*form);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget* focus = c.Focus(*form);
        focus->setFocus();
        QTest::keyClick(focus, c.Key, c.Modifiers);
        EXPECT_TRUE(form->PopupMenu1->isVisible());
        // A text field normally opens an editing menu of its own on these keys, so the active
        // popup has to be the window's menu and not merely some menu.
        EXPECT_EQ(QApplication::activePopupWidget(), form->PopupMenu1);
        // Closed again so that the next case cannot pass on a menu left open by this one.
        form->PopupMenu1->hide();
    }
    // F10 alone is no menu key.
    form->TapBtn->setFocus();
    QTest::keyClick(form->TapBtn, Qt::Key_F10);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
}

// A widget without an accessible interface gives an empty string, so a comparison fails with a
// message instead of following a null pointer.
QString AccessibleText(QWidget* widget, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(text) : QString();
}

TEST_F(ReadableWindowTest, screenReadersHearEachFieldsLabelAndEachDelaysNote)
{
    auto form = Open();
    // The delay names hold the note and its length. At 120 BPM a quarter lasts 60000 / 120 = 500
    // ms, a half twice that, an eighth half of it and a sixteenth a quarter of it.
    const std::vector<std::pair<QWidget*, QString>> names = {
        {form->TempoEdit, "BPM"},         {form->TimeEdit, "ms"},
        {form->SourceEdit, "Source BPM"}, {form->TargetEdit, "Target BPM"},
        {form->PitchEdit, "Tuning"},      {form->DelayEdit1, "half note, 1000 ms"},
        {form->DelayEdit2, "quarter note, 500 ms"}, {form->DelayEdit3, "eighth note, 250 ms"},
        {form->DelayEdit4, "sixteenth note, 125 ms"},
    };
    for (const auto& [widget, name] : names)
        EXPECT_EQ(AccessibleText(widget, QAccessible::Name), name) << widget->objectName().toStdString();

    // The label is related to its field as its label.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(form->SourceEdit);
    ASSERT_NE(field, nullptr);
    bool labelled = false;
    // Asks for the interfaces that act as a label for the field; one of them has to be Label6
    // itself. This relation is separate from the name checked above.
    for (const auto& [other, relation] : field->relations(QAccessible::Label))
        labelled = labelled || other->object() == form->Label6;
    EXPECT_TRUE(labelled);

    // The names follow the note set and the values.
    form->LengthBtn->click();
    // Each click moves on to the next note set and renames the fields. Here the dot makes the 500
    // ms quarter 500 * 1.5 = 750 ms.
    EXPECT_EQ(AccessibleText(form->DelayEdit2, QAccessible::Name), "dotted quarter note, 750 ms");
    form->LengthBtn->click();
    // Two dots add a half and a quarter: 500 * 1.75 = 875 ms.
    EXPECT_EQ(AccessibleText(form->DelayEdit2, QAccessible::Name), "double-dotted quarter note, 875 ms");
    form->LengthBtn->click();
    // The triplet entry is a third of the 500 ms quarter, 166.67, rounded to 167.
    EXPECT_EQ(AccessibleText(form->DelayEdit2, QAccessible::Name), "quarter note triplet, 167 ms");
    TapTwice(*form); // 500 ms between the taps: 120 BPM
    // The fourth click comes round to the plain notes, and the tapped tempo gives the same 500 ms
    // as at the start.
    form->LengthBtn->click();
    EXPECT_EQ(AccessibleText(form->DelayEdit2, QAccessible::Name), "quarter note, 500 ms");

    EXPECT_EQ(AccessibleText(form->TapBtn, QAccessible::Name), "Tap");
    // Looks for one word, so the description can be reworded as long as it still mentions the
    // tempo.
    EXPECT_TRUE(AccessibleText(form->TapBtn, QAccessible::Description).contains("tempo"));
    EXPECT_EQ(AccessibleText(form->ResetBtn, QAccessible::Name), "Reset");
    EXPECT_TRUE(AccessibleText(form->ResetBtn, QAccessible::Description).contains("Clears"));
}

} // namespace
} // namespace pulsino
