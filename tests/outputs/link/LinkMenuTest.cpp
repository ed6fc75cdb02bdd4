// The "Link" item of the window over a fake session: no network, no Link.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "BeatGrid.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TLinkMenu.h"

namespace pulsino {
namespace {

// What the window did to its sessions, kept beyond the session's life.
struct TSessionLog {
    int Made = 0;
    double MadeWith = 0;
    bool Enabled = false;
    int64_t JoinableAt = 0;
    size_t Peers = 0;
    TLinkBeat Beat;
    std::vector<std::pair<double, int64_t>> Commits;
    TLinkSession::TPeersHandler PeersHandler;
    TLinkSession::TTempoHandler TempoHandler;
    TLinkSession::TPlayHandler PlayHandler;
    TLinkPlay Play;
    int Quantum = 4;
    int64_t NextBarNanos = 0; // where a commit of the play state lands
    std::vector<std::pair<bool, int64_t>> PlayCommits; // state, asked at
    // Where the fake session puts its beat after a commit, from the committed moment.
    int64_t SessionPhaseNanos = 0;
};

class TFakeSession : public TLinkSession {
public:
    explicit TFakeSession(std::shared_ptr<TSessionLog> log) : FLog(std::move(log)) {}
    ~TFakeSession() override { FLog->Enabled = false; }
    void Enable(bool enabled) override { FLog->Enabled = enabled; }
    bool Enabled() const override { return FLog->Enabled; }
    int64_t JoinableAt() const override { return FLog->JoinableAt; }
    size_t Peers() const override { return FLog->Peers; }
    TLinkBeat Beat() const override { return FLog->Beat; }
    void CommitTempo(double bpm, int64_t atNanos, int beatInBar, bool) override
    {
        FLog->Commits.emplace_back(bpm, atNanos);
        // Alone, the tap is the session's beat at its place in the bar; with
        // peers (a phase of their own), the session's beat is another.
        FLog->Beat = {bpm, atNanos + FLog->SessionPhaseNanos, FLog->SessionPhaseNanos == 0 ? beatInBar : 0};
    }
    void SetQuantum(int beats) override { FLog->Quantum = beats; }
    int64_t CommitPlaying(bool playing, int64_t fromNanos) override
    {
        FLog->PlayCommits.emplace_back(playing, fromNanos);
        FLog->Play = {playing, FLog->NextBarNanos};
        return FLog->NextBarNanos;
    }
    TLinkPlay Playing() const override { return FLog->Play; }
    void SetHandlers(TPeersHandler peers, TTempoHandler tempo, TPlayHandler play) override
    {
        FLog->PeersHandler = std::move(peers);
        FLog->TempoHandler = std::move(tempo);
        FLog->PlayHandler = std::move(play);
    }

private:
    std::shared_ptr<TSessionLog> FLog;
};

// Runs the window's events until `done` holds; false after `ms` without.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) { return test::WaitFor(done, ms); }

class LinkMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldFactory = TLinkMenu::SetSessionFactory([log = Log](double bpm) -> std::unique_ptr<TLinkSession> {
            ++log->Made;
            log->MadeWith = bpm;
            if (log->Made < 0)
                throw std::runtime_error("no network");
            return std::make_unique<TFakeSession>(log);
        });
    }
    void TearDown() override
    {
        Form.reset();
        TLinkMenu::SetSessionFactory(std::move(FOldFactory));
    }

    QString SettingsPath() const { return FDir.filePath(QStringLiteral("pulsino.ini")); }

    void WriteSettings(const char* text) const
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QString ReadSettings() const
    {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    TLinkMenu& Create()
    {
        Form = std::make_unique<TForm1>(SettingsPath().toStdString());
        auto* menu = Form->findChild<TLinkMenu*>();
        EXPECT_NE(menu, nullptr);
        return *menu;
    }

    // `taps` taps `ms` apart, the last one now; returns its time.
    int64_t TapEvery(int64_t ms, int taps)
    {
        Form->ResetBtnClick();
        const int64_t last = SteadyNanos();
        for (int i = taps - 1; i >= 0; --i)
            Form->TapAt(last - i * ms * 1'000'000);
        return last;
    }

    QString LinkLine() const
    {
        for (const QString& line : Form->toolTip().split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Link")))
                return line;
        return {};
    }

    std::shared_ptr<TSessionLog> Log = std::make_shared<TSessionLog>();
    std::unique_ptr<TForm1> Form;

private:
    QTemporaryDir FDir;
    TLinkMenu::TSessionFactory FOldFactory;
};

TEST_F(LinkMenuTest, shouldFollowFloatWindowAfterASeparatorAndMakeNoSessionUntilAsked)
{
    TLinkMenu& menu = Create();
    const QList<QAction*> items = Form->PopupMenu1->actions();
    ASSERT_GE(items.size(), 3); // the click's item may follow
    EXPECT_EQ(items[0], Form->N1);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2], menu.Item());
    EXPECT_EQ(menu.Item()->text(), QStringLiteral("Link"));
    EXPECT_TRUE(menu.Item()->isCheckable());
    EXPECT_FALSE(menu.Item()->isChecked());
    EXPECT_EQ(LinkLine(), QString());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino"));
    EXPECT_EQ(Log->Made, 0); // a start with Link off costs nothing
}

TEST_F(LinkMenuTest, shouldShowPeerCountInItemAndToolTip)
{
    TLinkMenu& menu = Create();
    menu.Item()->trigger();
    ASSERT_TRUE(Log->Enabled);
    EXPECT_TRUE(menu.Item()->isChecked());
    EXPECT_TRUE(Form->Sync().Link);

    struct TCase {
        size_t Peers;
        const char* Item;
        const char* Line;
    };
    for (const TCase& c : {TCase{0, "Link (0 peers)", "Link: 0 peers"}, TCase{1, "Link (1 peer)", "Link: 1 peer"},
                           TCase{2, "Link (2 peers)", "Link: 2 peers"}, TCase{0, "Link (0 peers)", "Link: 0 peers"}}) {
        Log->Peers = c.Peers;
        // Link tells of peers on its own thread; the window hears of it later.
        std::thread([&] { Log->PeersHandler(c.Peers); }).join();
        QCoreApplication::processEvents();
        EXPECT_EQ(menu.Item()->text(), QString::fromLatin1(c.Item));
        EXPECT_EQ(LinkLine(), QString::fromLatin1(c.Line));
    }
}

// Joined, Start and Stop go to the session, which says when (its next bar);
// a peer's Start or Stop moves the window's transport at the session's time;
// not joined, the transport runs on its own.
TEST_F(LinkMenuTest, shouldShareStartAndStopWithTheSession)
{
    TLinkMenu& menu = Create();
    std::vector<std::pair<bool, int64_t>> changes;
    QObject::connect(Form.get(), &TForm1::TransportChanged, Form.get(),
                     [&](bool run, qint64 nanos) { changes.emplace_back(run, nanos); });
    menu.SetLinked(true);
    ASSERT_TRUE(Log->Enabled);

    Log->NextBarNanos = 7'000'000'000;
    Form->ToggleTransport(6'100'000'000);
    ASSERT_EQ(Log->PlayCommits, (std::vector<std::pair<bool, int64_t>>{{true, 6'100'000'000}}));
    EXPECT_TRUE(Form->Running());
    ASSERT_EQ(changes, (std::vector<std::pair<bool, int64_t>>{{true, 7'000'000'000}}));
    // Link calls back for our own commit too: nothing more happens.
    std::thread([&] { Log->PlayHandler(true); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.size(), 1u);

    // A peer stops the session at its time.
    Log->Play = {false, 9'000'000'000};
    std::thread([&] { Log->PlayHandler(false); }).join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Form->Running());
    EXPECT_EQ(changes.back(), (std::pair<bool, int64_t>{false, 9'000'000'000}));
    // The session's bar is the window's.
    Form->Grid().SetBar(3);
    Form->ToggleTransport(10'000'000'000);
    EXPECT_EQ(Log->Quantum, 3);

    // Left, the transport is the window's own again.
    menu.SetLinked(false);
    const size_t commits = Log->PlayCommits.size();
    Form->ToggleTransport(11'000'000'000);
    EXPECT_EQ(Log->PlayCommits.size(), commits);
    EXPECT_EQ(changes.back(), (std::pair<bool, int64_t>{!Log->Play.Playing, 11'000'000'000}));
}

TEST_F(LinkMenuTest, shouldCommitTappedTempoAndFollowTheSessionsBeat)
{
    TLinkMenu& menu = Create();
    TapEvery(400, 2); // 150 BPM before joining: the tempo a session of its own starts with
    menu.SetLinked(true);
    ASSERT_EQ(Log->MadeWith, 150);
    Log->Commits.clear();
    Log->SessionPhaseNanos = 123'000'000; // the session's beats lie elsewhere than the taps

    const int64_t lastTap = TapEvery(500, 4);
    // Each tap from the second on, at its own moment.
    ASSERT_EQ(Log->Commits.size(), 3u);
    EXPECT_EQ(Log->Commits.back(), std::make_pair(120.0, lastTap));
    EXPECT_EQ(Log->Commits.front(), std::make_pair(120.0, lastTap - 1'000'000'000));
    const TBeatGridState grid = Form->Grid().Read();
    EXPECT_EQ(grid.Bpm, 120);
    // One of the session's beats, not the tap's.
    EXPECT_EQ(std::remainder(static_cast<double>(grid.BeatNanos - (lastTap + 123'000'000)), grid.NanosPerBeat()), 0);
    EXPECT_EQ(Form->TempoEdit->Text(), QStringLiteral("120.0000"));
}

TEST_F(LinkMenuTest, shouldFollowTempoOfOtherPeersOnlyThroughTheWindowsQueue)
{
    TLinkMenu& menu = Create();
    menu.SetLinked(true);
    TapEvery(500, 2);
    Log->Beat = {133, SteadyNanos()};
    std::thread([&] { Log->TempoHandler(133); }).join();
    EXPECT_EQ(Form->Grid().Read().Bpm, 120); // not touched from Link's thread
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Grid().Read().Bpm, 133);
    EXPECT_EQ(Form->Grid().Read().BeatNanos, Log->Beat.BeatNanos);
    // The window keeps the measured tempo; the tooltip tells the session's.
    EXPECT_EQ(Form->TempoEdit->Text(), QStringLiteral("120.0000"));
    EXPECT_EQ(LinkLine(), QStringLiteral("Link: 0 peers, session tempo 133.0000 BPM"));

    // A session beat that moves without a tempo change is followed too.
    Log->Beat.BeatNanos += 5'000'000;
    menu.Refresh();
    EXPECT_EQ(Form->Grid().Read().BeatNanos, Log->Beat.BeatNanos);
    // A tap that measures the session's tempo leaves the tooltip at the peer count.
    Log->SessionPhaseNanos = 0;
    TapEvery(400, 2);
    EXPECT_EQ(Form->TempoEdit->Text(), QStringLiteral("150.0000"));
    EXPECT_EQ(LinkLine(), QStringLiteral("Link: 0 peers"));
}

TEST_F(LinkMenuTest, shouldCommitOnlyTempoALinkSessionCanHoldAndTellOnce)
{
    TLinkMenu& menu = Create();
    menu.SetLinked(true);
    TapEvery(500, 2);
    const TBeatGridState session = Form->Grid().Read();

    struct TCase {
        int64_t IntervalMs;
        const char* Shown;
        bool Committed;
    };
    test::MessageCollector messages;
    for (const TCase& c : {TCase{10, "6000.0000", false}, TCase{3100, "19.3548", false},
                           TCase{59, "1016.9492", false}, TCase{3000, "20.0000", true},
                           TCase{61, "983.6066", true}}) {
        Log->Commits.clear();
        TapEvery(c.IntervalMs, 2);
        QCoreApplication::processEvents();
        EXPECT_EQ(Form->TempoEdit->Text(), QString::fromLatin1(c.Shown));
        EXPECT_EQ(Log->Commits.size(), c.Committed ? 1u : 0u) << c.Shown;
        if (!c.Committed) {
            EXPECT_EQ(Form->Grid().Read().Bpm, session.Bpm) << "the grid stays the session's";
        }
    }
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_NE(messages.Messages[0].find("20 to 999 BPM: 6000.0000 BPM was not sent"), std::string::npos)
        << messages.Messages[0];

    // Joining again is a new session: it tells again.
    menu.SetLinked(false);
    menu.SetLinked(true);
    TapEvery(10, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.Messages.size(), 2u);
}

TEST_F(LinkMenuTest, shouldLeaveTheGridToTheTapsAfterLeaving)
{
    TLinkMenu& menu = Create();
    menu.SetLinked(true);
    menu.Item()->trigger();
    EXPECT_FALSE(Log->Enabled);
    EXPECT_FALSE(menu.Item()->isChecked());
    EXPECT_EQ(menu.Item()->text(), QStringLiteral("Link"));
    EXPECT_EQ(LinkLine(), QString());
    EXPECT_FALSE(Form->Sync().Link);

    Log->Commits.clear();
    const int64_t lastTap = TapEvery(400, 2);
    EXPECT_TRUE(Log->Commits.empty());
    EXPECT_EQ(Form->Grid().Read().BeatNanos, lastTap);

    // Joining again brings the tapped tempo along, to a session of its own.
    menu.SetLinked(true);
    EXPECT_EQ(Log->Made, 1);
    EXPECT_EQ(Log->Commits, (std::vector<std::pair<double, int64_t>>{{150, lastTap}}));
    EXPECT_TRUE(Log->Enabled);
}

TEST_F(LinkMenuTest, shouldJoinOnlyOnceTheSessionAllowsAndTapAsWithoutLinkMeanwhile)
{
    TLinkMenu& menu = Create();
    Log->JoinableAt = SteadyNanos() + 200'000'000;
    menu.SetLinked(true);
    EXPECT_FALSE(Log->Enabled);
    EXPECT_TRUE(menu.Item()->isChecked());
    EXPECT_EQ(menu.Item()->text(), QStringLiteral("Link (joining)"));
    EXPECT_EQ(LinkLine(), QStringLiteral("Link: joining"));

    // A tap meanwhile is the window's, and what the session will bring.
    const int64_t lastTap = TapEvery(500, 2);
    EXPECT_EQ(Form->Grid().Read().BeatNanos, lastTap);
    ASSERT_EQ(Log->Commits.size(), 1u);
    Log->Beat = {120, lastTap};

    ASSERT_TRUE(WaitFor([&] { return Log->Enabled; }));
    EXPECT_EQ(menu.Item()->text(), QStringLiteral("Link (0 peers)"));
    EXPECT_EQ(LinkLine(), QStringLiteral("Link: 0 peers"));

    // Left while still joining, it never joins.
    menu.SetLinked(false);
    Log->JoinableAt = SteadyNanos() + 50'000'000;
    menu.SetLinked(true);
    menu.SetLinked(false);
    WaitFor([] { return false; }, 150);
    EXPECT_FALSE(Log->Enabled);
    EXPECT_EQ(menu.Item()->text(), QStringLiteral("Link"));
}

TEST_F(LinkMenuTest, shouldRestoreLinkAtStartAndKeepTheChoiceAtClose)
{
    WriteSettings("[SYNC]\r\nLINK=1\r\nTEMPO=97\r\n");
    TLinkMenu& menu = Create();
    EXPECT_TRUE(Log->Enabled);
    EXPECT_EQ(Log->MadeWith, 97);
    EXPECT_TRUE(menu.Item()->isChecked());
    Form->SaveSettings();
    EXPECT_TRUE(ReadSettings().contains(QStringLiteral("LINK=1"))) << ReadSettings().toStdString();

    menu.SetLinked(false);
    Form->SaveSettings();
    EXPECT_TRUE(ReadSettings().contains(QStringLiteral("LINK=0"))) << ReadSettings().toStdString();
}

TEST_F(LinkMenuTest, shouldTellAFailedJoinInTheToolTipAtStartAndInABoxFromTheMenu)
{
    Log->Made = -10; // the factory throws
    WriteSettings("[SYNC]\r\nLINK=1\r\n");
    TLinkMenu& menu = Create(); // any box here fails the test
    EXPECT_FALSE(menu.Item()->isChecked());
    EXPECT_EQ(LinkLine(), QStringLiteral("Link: not joined (no network)"));
    EXPECT_TRUE(Form->Sync().Link); // tried again at the next start

    test::MessageCollector boxes;
    menu.Item()->trigger();
    EXPECT_EQ(boxes.Errors, std::vector<std::string>{"no network."});
    EXPECT_FALSE(menu.Item()->isChecked());
}

TEST_F(LinkMenuTest, shouldLetNoLinkThreadReachTheWindowOnceItIsGone)
{
    Create().SetLinked(true);
    ASSERT_TRUE(Log->PeersHandler);
    Form.reset();
    EXPECT_FALSE(Log->PeersHandler);
    EXPECT_FALSE(Log->TempoHandler);
}

} // namespace
} // namespace pulsino
