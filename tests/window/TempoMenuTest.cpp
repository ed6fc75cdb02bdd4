// Hands on the tempo in the real main window: the keys from anywhere in the
// window and the "Tempo" submenu move the tempo the outputs follow; "Set
// Tempo…" takes a typed one. The window's own fields keep what they measured.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>

#include "QtTestSupport.h"
#include "TForm1.h"
#include "TTempoMenu.h"

namespace pulsino {
namespace {

class TempoMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No JACK server or sound server of this machine may answer.
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1);
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test/native", 1);
        File.Write("[SYNC]\r\nTEMPO=120\r\n");
        Form = std::make_unique<TForm1>(File.Path());
        Menu = Form->findChild<TTempoMenu*>();
        ASSERT_NE(Menu, nullptr);
    }
    double Bpm() const { return Form->Grid().Read().Bpm; }
    // A key pressed with the focus on one of the window's fields.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Form->SourceEdit, key, modifiers);
    }

    test::TSettingsFile File;
    std::unique_ptr<TForm1> Form;
    TTempoMenu* Menu = nullptr;
};

TEST_F(TempoMenuTest, keysDoubleHalveAndNudgeFromAnywhereInTheWindow)
{
    ASSERT_EQ(Bpm(), 120);
    const QString fieldBefore = Form->TempoEdit->Text();
    const QString sourceBefore = Form->SourceEdit->Text();
    Press(Qt::Key_D);
    EXPECT_EQ(Bpm(), 240);
    Press(Qt::Key_H);
    EXPECT_EQ(Bpm(), 120);
    for (int i = 0; i < 10; ++i)
        Press(Qt::Key_BracketRight);
    EXPECT_EQ(Bpm(), 121);
    for (int i = 0; i < 10; ++i)
        Press(Qt::Key_BracketLeft);
    EXPECT_EQ(Bpm(), 120);
    Press(Qt::Key_BraceRight, Qt::ShiftModifier);
    EXPECT_EQ(Bpm(), 121);
    Press(Qt::Key_BraceLeft, Qt::ShiftModifier);
    EXPECT_EQ(Bpm(), 120);
    EXPECT_EQ(Form->TempoEdit->Text(), fieldBefore) << "the window's fields keep what they measured";
    EXPECT_EQ(Form->SourceEdit->Text(), sourceBefore) << "the keys never reach the field";
}

TEST_F(TempoMenuTest, theSubmenuMovesTheTempoAndSetTempoTakesATypedOne)
{
    QMenu* tempo = Menu->Menu();
    ASSERT_NE(tempo, nullptr);
    QStringList texts;
    for (const QAction* item : tempo->actions())
        if (!item->isSeparator())
            texts << item->text();
    EXPECT_EQ(texts, (QStringList{"Double\tD", "Halve\tH", "Up 0.1 BPM\t]", "Down 0.1 BPM\t[", "Up 1 BPM\t}",
                                  "Down 1 BPM\t{", QStringLiteral("Set Tempo\u2026")}));
    tempo->findChild<QAction*>(QStringLiteral("TempoDouble"))->trigger();
    EXPECT_EQ(Bpm(), 240);

    // The dialog opens with the present tempo; 94 typed and Enter sends it.
    tempo->findChild<QAction*>(QStringLiteral("SetTempo"))->trigger();
    auto* dialog = Form->findChild<QDialog*>(QStringLiteral("SetTempoDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* box = dialog->findChild<QDoubleSpinBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("240.0000 BPM"));
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("94"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Bpm(), 94);
}

} // namespace
} // namespace pulsino
