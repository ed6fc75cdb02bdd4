// How the window looks whatever the desktop: the group frames stay clear of
// every control, popup menus take the window's font, and every control has a
// short hint, the delay fields theirs with the delay as a rate.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

#include "DelayToolTip.h"
#include "FormFont.h"
#include "TForm1.h"
#include "WindowTestSupport.h"

namespace pulsino {
namespace {

class WindowLookTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    // Opens the window in the full layout, with `values` as the [VAL] section.
    std::unique_ptr<TForm1> OpenFull(const std::string& values = "")
    {
        const auto path = std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
        std::ofstream(path, std::ios::binary) << "[FORM]\r\nMORE=1\r\n[VAL]\r\n" << values;
        return std::make_unique<TForm1>(path, [this] { return FTick; });
    }

    void TapAt(TForm1& form, uint32_t tick)
    {
        FTick = tick;
        test::ClickTapAt(form, tick);
    }

private:
    QTemporaryDir FFolder;
    uint32_t FTick = 0;
};

// --- Group frames -------------------------------------------------------------

const QColor kShadow(1, 2, 250);
const QColor kHighlight(250, 3, 4);
const QColor kBackground(0, 200, 0);

bool IsFrameColour(QRgb pixel) { return pixel == kShadow.rgb() || pixel == kHighlight.rgb(); }

// The group alone, without its children, in colours that only the frame uses.
QImage RenderFrame(TGroupBox& group)
{
    QPalette palette = group.palette();
    palette.setColor(QPalette::Dark, kShadow);
    palette.setColor(QPalette::Light, kHighlight);
    group.setPalette(palette);
    QImage image(group.size(), QImage::Format_ARGB32);
    image.fill(kBackground);
    group.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

struct FrameCase {
    const char* Group;
    const char* Style;
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.Group << " under " << c.Style; }

class GroupFrame : public WindowLookTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(GroupFrame, shouldLieOnTheGroupsRectangleWithItsTopLineThroughTheCaption)
{
    auto form = OpenFull();
    auto* group = form->findChild<TGroupBox*>(QString::fromLatin1(GetParam().Group));
    ASSERT_NE(group, nullptr);
    const std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(GetParam().Style)));
    ASSERT_NE(style, nullptr);
    group->setStyle(style.get());

    const QRect frame = group->FrameRect();
    const QRect caption = group->CaptionRect();
    EXPECT_EQ(frame.left(), 0);
    EXPECT_EQ(frame.right(), group->width() - 1);
    EXPECT_EQ(frame.bottom(), group->height() - 1);
    // The two-pixel top line is centred on the caption, with a gap before and after it.
    EXPECT_EQ(caption.top(), 0);
    EXPECT_LE(std::abs(2 * frame.top() + 1 - caption.bottom()), 1) << "line at " << frame.top();
    EXPECT_GT(caption.left(), TGroupBox::kFrameWidth);
    EXPECT_LT(caption.right(), group->width() - 1 - TGroupBox::kFrameWidth);

    const QRect inside = frame.adjusted(TGroupBox::kFrameWidth, TGroupBox::kFrameWidth, -TGroupBox::kFrameWidth,
                                        -TGroupBox::kFrameWidth);
    const QImage image = RenderFrame(*group);
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_TRUE(inside.contains(child->geometry())) << "frame inside " << inside.top();
        EXPECT_FALSE(caption.intersects(child->geometry()));
        for (int y = child->y(); y <= child->geometry().bottom(); ++y)
            for (int x = child->x(); x <= child->geometry().right(); ++x)
                ASSERT_FALSE(IsFrameColour(image.pixel(x, y))) << "frame drawn at " << x << ", " << y;
    }

    // Frame pixels lie on the group's outer two pixels and the top line, nowhere else;
    // each edge is drawn along its whole length, but for the caption's gap.
    const auto onBand = [&](int x, int y) {
        return x < 2 || x >= group->width() - 2 || y >= group->height() - 2 ||
               (y >= frame.top() && y < frame.top() + 2);
    };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool drawn = IsFrameColour(image.pixel(x, y));
            const bool expected = onBand(x, y) && y >= frame.top() && !caption.contains(x, y);
            ASSERT_EQ(drawn, expected) << "at " << x << ", " << y;
        }

    // The caption itself is drawn inside the gap, its maroon outweighing the green background
    // at least where a stroke covers a pixel more than half.
    bool captionDrawn = false;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x)
            captionDrawn = captionDrawn || qRed(image.pixel(x, y)) > qGreen(image.pixel(x, y));
    EXPECT_TRUE(captionDrawn);
}

INSTANTIATE_TEST_SUITE_P(WindowLook, GroupFrame,
                         ::testing::Values(FrameCase{"GroupBox1", "Fusion"}, FrameCase{"DelayGroup", "Fusion"},
                                           FrameCase{"PicthGroup", "Fusion"}, FrameCase{"GroupBox1", "Windows"},
                                           FrameCase{"DelayGroup", "Windows"}, FrameCase{"PicthGroup", "Windows"}),
                         [](const ::testing::TestParamInfo<FrameCase>& p) {
                             return std::string(p.param.Group) + p.param.Style;
                         });

// --- Menus --------------------------------------------------------------------

void ExpectFormFont(const QMenu& menu)
{
    EXPECT_EQ(menu.font().family(), FormFontFamily());
    EXPECT_EQ(menu.font().pixelSize(), 11);
    EXPECT_FALSE(menu.font().bold());
}

TEST_F(WindowLookTest, menusUseTheWindowsFontNotTheSystemFont)
{
    auto form = OpenFull();
    {
        SCOPED_TRACE("PopupMenu1");
        ExpectFormFont(*form->PopupMenu1);
    }
    for (TTextualEditor* editor : std::initializer_list<TTextualEditor*>{form->DelayEdit1, form->SourceEdit}) {
        SCOPED_TRACE(editor->objectName().toStdString());
        const std::unique_ptr<QMenu> menu(editor->CreateContextMenu());
        ExpectFormFont(*menu);
    }
}

// --- Hints --------------------------------------------------------------------

// The hint that hovering `widget` shows, the window's own when it has none.
QString HintShownOver(QWidget& widget)
{
    const QPoint centre = widget.rect().center();
    QHelpEvent hover(QEvent::ToolTip, centre, widget.mapToGlobal(centre));
    QApplication::sendEvent(&widget, &hover);
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    return shown;
}

TEST_F(WindowLookTest, hoveringAControlShowsItsHint)
{
    auto form = OpenFull();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QString windowHint = form->toolTip();
    EXPECT_TRUE(windowHint.contains(QStringLiteral("Float Window")));
    struct HintCase {
        QWidget* Hovered;
        QString Contains;
    };
    const HintCase cases[] = {
        {form->TapBtn, QStringLiteral("press T")},
        {form->ResetBtn, QStringLiteral("Esc")},
        {form->LengthBtn, QStringLiteral("note length")},
        {form->Label5, QStringLiteral("delay and pitch panels")},
        {form->Label3, QStringLiteral("tempo")},
        {form->TempoEdit, QStringLiteral("tempo")},
        {form->Label4, QStringLiteral("beat")},
        {form->TimeEdit, QStringLiteral("beat")},
        {form->Label6, QStringLiteral("pitch shift")},
        {form->SourceEdit, QStringLiteral("pitch shift")},
        {form->SourceEdit->findChild<QWidget*>(QStringLiteral("SpinButtons")), QStringLiteral("pitch shift")},
        {form->TargetEdit, QStringLiteral("pitch shift")},
        {form->Label8, QStringLiteral("semitones")},
        {form->PitchEdit, QStringLiteral("semitones")},
        {form->DelayEdit3, QStringLiteral("250 ms = 4.000 Hz")},
        // Places without a hint of their own show the window's.
        {form->img2, windowHint},
        {form->CountLabel, windowHint},
        {form->GroupBox1, windowHint},
    };
    for (const HintCase& c : cases) {
        ASSERT_NE(c.Hovered, nullptr);
        SCOPED_TRACE(c.Hovered->objectName().toStdString());
        const QString shown = HintShownOver(*c.Hovered);
        EXPECT_TRUE(shown.contains(c.Contains)) << shown.toStdString();
    }
    // Hints only describe: the hover left every field as it was.
    EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
    EXPECT_EQ(form->DelayEdit3->Text(), "250");
}

TEST_F(WindowLookTest, delayHintsFollowTheSettingsTapsLengthChangeAndReset)
{
    // Each step leaves the quarter-note delay at a value of its own.
    auto form = OpenFull("DELAY=1.5\r\n");
    const auto expectCurrentHints = [&form](const char* quarterRate) {
        for (TNumericEditor* editor : {form->DelayEdit1, form->DelayEdit2, form->DelayEdit3, form->DelayEdit4}) {
            SCOPED_TRACE(editor->objectName().toStdString());
            EXPECT_EQ(editor->toolTip().toStdString(), DelayToolTip(editor->Text().toStdString()));
        }
        EXPECT_TRUE(form->DelayEdit2->toolTip().endsWith(QString::fromLatin1(quarterRate)))
            << form->DelayEdit2->toolTip().toStdString();
    };
    {
        SCOPED_TRACE("settings loaded");
        expectCurrentHints("\n750 ms = 1.333 Hz = 33075 samples at 44.1 kHz, 36000 at 48 kHz");
    }
    TapAt(*form, 1000);
    TapAt(*form, 1400);
    {
        SCOPED_TRACE("two taps");
        EXPECT_EQ(form->DelayEdit2->Text(), "600");
        expectCurrentHints("\n600 ms = 1.667 Hz = 26460 samples at 44.1 kHz, 28800 at 48 kHz");
    }
    QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
    {
        SCOPED_TRACE("length change");
        EXPECT_EQ(form->DelayEdit2->Text(), "700");
        expectCurrentHints("\n700 ms = 1.429 Hz = 30870 samples at 44.1 kHz, 33600 at 48 kHz");
    }
    QTest::mouseClick(form->ResetBtn, Qt::LeftButton);
    {
        SCOPED_TRACE("reset"); // a 500 ms beat, double-dotted as shown
        EXPECT_EQ(form->DelayEdit2->Text(), "875");
        expectCurrentHints("\n875 ms = 1.143 Hz = 38588 samples at 44.1 kHz, 42000 at 48 kHz");
    }
}

} // namespace
} // namespace pulsino
