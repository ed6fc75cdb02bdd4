// The window's caption tells the tempo the outputs are sent while any is on,
// and Link's peers while Link is on.
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "QtTestSupport.h"
#include "TForm1.h"
#include "WindowTestSupport.h"
#ifdef PULSINO_HAVE_LINK
#include "TLinkMenu.h"
#endif

namespace pulsino {
namespace {

#ifdef PULSINO_HAVE_LINK
// A session with a fixed number of peers that takes every tempo committed.
class TPeersSession : public TLinkSession {
public:
    // The session keeps a reference to the caller's count, so a test changes what Peers() answers
    // by writing its own variable. That variable must outlive the session.
    explicit TPeersSession(size_t& peers) : FPeers(peers) {}
    void Enable(bool enabled) override { FEnabled = enabled; }
    bool Enabled() const override { return FEnabled; }
    int64_t JoinableAt() const override { return 0; }
    size_t Peers() const override { return FPeers; }
    TLinkBeat Beat() const override { return FBeat; }
    // The last commit becomes the beat that Beat() hands back; the quantum and the flag play no
    // part.
    void CommitTempo(double bpm, int64_t atNanos, int, bool) override { FBeat = {bpm, atNanos}; }
    void SetQuantum(int) override {}
    // The requested time comes back unchanged, as if a start needed no wait for a bar.
    int64_t CommitPlaying(bool, int64_t fromNanos) override { return fromNanos; }
    TLinkPlay Playing() const override { return {}; }
    void SetHandlers(TPeersHandler, TTempoHandler, TPlayHandler) override {}

private:
    size_t& FPeers;
    bool FEnabled = false;
    TLinkBeat FBeat;
};
#endif

class CaptionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    std::unique_ptr<TForm1> Open()
    {
        return std::make_unique<TForm1>(std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini",
                                        [this] { return Tick; });
    }

    // Tick is set before the click, so the window's tick source and the event's own time agree on
    // when the tap happened.
    void TapAt(TForm1& form, uint32_t tick)
    {
        Tick = tick;
        test::ClickTapAt(form, tick);
    }

    test::MessageCollector FMessages;
    QTemporaryDir FFolder;
    uint32_t Tick = 0;
};

TEST_F(CaptionTest, showsTheTempoSentWhileAnyOutputIsOn)
{
    auto form = Open();
    // Beats 500 ms apart: 60000 / 500 = 120 BPM.
    for (uint32_t tick : {1000u, 1500u, 2000u})
        TapAt(*form, tick);
    EXPECT_EQ(form->windowTitle(), "Pulsino") << "no output on";
    form->SetOutputOn(QStringLiteral("Click"), true);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pulsino \u2013 120.00 BPM"));
    form->SetOutputOn(QStringLiteral("MIDI Clock Out"), true);
    // Reset ends the first sequence, so the 1000 ms from 2000 to 3000 do not enter the next tempo.
    form->ResetBtnClick();
    TapAt(*form, 3000);
    TapAt(*form, 3469); // 469 ms: 127.9318 BPM
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pulsino \u2013 127.93 BPM"));
    form->SetOutputOn(QStringLiteral("Click"), false);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pulsino \u2013 127.93 BPM")) << "the clock is still on";
    form->SetOutputOn(QStringLiteral("MIDI Clock Out"), false);
    EXPECT_EQ(form->windowTitle(), "Pulsino");
}

#ifdef PULSINO_HAVE_LINK
TEST_F(CaptionTest, showsLinksPeersWhileLinkIsOn)
{
    size_t peers = 2;
    // The factory has to be in place before the window opens. The one it replaces is kept and put
    // back at the end, since the setting is static and would reach later tests.
    auto old = TLinkMenu::SetSessionFactory([&peers](double) { return std::make_unique<TPeersSession>(peers); });
    {
        auto form = Open();
        auto* link = form->findChild<TLinkMenu*>();
        ASSERT_NE(link, nullptr);
        // One beat of 400 ms: 60000 / 400 = 150 BPM.
        for (uint32_t tick : {1000u, 1400u})
            TapAt(*form, tick);
        link->Item()->trigger();
        ASSERT_TRUE(link->Joined());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Pulsino \u2013 150.00 BPM \u00B7 Link 2"));
        // The session sees the new count through its reference, but the caption is checked after
        // Refresh() has read it again.
        peers = 1;
        link->Refresh();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Pulsino \u2013 150.00 BPM \u00B7 Link 1"));
        link->Item()->trigger();
        EXPECT_EQ(form->windowTitle(), "Pulsino");
    }
    // Restored after the inner scope has destroyed the window, and with it the user of the session
    // that refers to peers.
    TLinkMenu::SetSessionFactory(std::move(old));
}
#endif

} // namespace
} // namespace pulsino
