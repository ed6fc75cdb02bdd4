#pragma once
// The application object: title, the default error handler and the plain
// message dialog. An error of ours thrown out of any event handler ends that
// event, is shown in an error box captioned with the title, and the program goes on.

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

namespace pulsino {

class TApplication : public QApplication {
    Q_OBJECT
public:
    using Reporter = std::function<void(const std::string& text)>;
    // Answers a question box: true for its accepting button.
    using Asker = std::function<bool(const std::string& text)>;

    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The title, "Pulsino": caption of the window and of every message box.
    static QString Title();

    // The text the error box shows for a message: a "." is added when the last
    // character sorts after "." ("Floating point overflow" -> "Floating point overflow.").
    static std::string ErrorBoxText(const std::string& message);

    // Shows an error as the default error handler does.
    static void ShowException(const std::exception& error);

    // The one boundary between Qt and our code. Every place that Qt calls (an
    // event handler, a signal, a timer) runs its work through Guard: an error
    // of ours ends that work and is shown here, so it never unwinds through
    // Qt's own frames (Qt is built without exception support and would skip its
    // clean-up). Answers true when the handler ran to its end.
    template <class Handler>
    static bool Guard(Handler&& handler) noexcept
    {
        try {
            handler();
            return true;
        } catch (const std::exception& error) {
            ShowException(error);
            return false;
        }
    }

    // How many errors reached the last-resort catch of notify, that is, errors
    // that unwound through Qt because no Guard stood where Qt called our code.
    // The program's own errors never get there; the tests check that.
    static unsigned UnguardedErrors();

    // Whether an error is being shown at this moment (its box may hold the focus).
    static bool ShowingError();

    // A plain message dialog: no icon, one "OK" button, captioned with the title.
    static void ShowMessage(const std::string& text);

    // A question box captioned with the title, with an accepting and a keeping
    // button; the keeping one is the default and answers Esc. True when the user
    // chose `acceptText`.
    static bool Ask(const std::string& text, const QString& acceptText, const QString& keepText);

    // Whether the application is handling a request to quit (the desktop's
    // session ends): a window asked to close now closes, with nobody to answer a box.
    static bool Quitting();

    // Replace how errors and plain messages are shown and questions asked
    // (tests collect them); an empty function restores the boxes. Each returns
    // the previous one.
    static Reporter SetErrorReporter(Reporter reporter);
    static Reporter SetMessageReporter(Reporter reporter);
    static Asker SetAsker(Asker asker);

protected:
    bool event(QEvent* event) override;
};

} // namespace pulsino
