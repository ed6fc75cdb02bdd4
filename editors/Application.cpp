#include "Application.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

#include <utility>

#include "NumberText.h"

namespace pulsino {

namespace {
TApplication::Reporter gErrorReporter;
TApplication::Reporter gMessageReporter;
TApplication::Asker gAsker;
int gQuitting = 0;
unsigned gUnguardedErrors = 0;
int gShowingErrors = 0; // nested when showing one error raises another
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("pulsino"));
    // No display name: Qt would add it to every window title that does not end
    // with it ("Pulsino – 120.00 BPM — Pulsino"). The boxes are titled by Title().
    ReadLocaleDecimalSeparator();
}

TApplication::~TApplication() = default;

QString TApplication::Title() { return QStringLiteral("Pulsino"); }

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // Last resort only: the error has already unwound through Qt's frames.
        ++gUnguardedErrors;
        ShowException(error);
    }
    return false;
}

unsigned TApplication::UnguardedErrors() { return gUnguardedErrors; }

bool TApplication::ShowingError() { return gShowingErrors > 0; }

bool TApplication::event(QEvent* event)
{
    // A change of the regional settings takes effect in every later number text.
    if (event->type() == QEvent::LocaleChange)
        ReadLocaleDecimalSeparator();
    // Qt asks every window to close before it quits; while it does, they know why.
    if (event->type() == QEvent::Quit) {
        ++gQuitting;
        const auto quitting = qScopeGuard([] { --gQuitting; });
        return QApplication::event(event);
    }
    return QApplication::event(event);
}

bool TApplication::Quitting() { return gQuitting > 0; }

std::string TApplication::ErrorBoxText(const std::string& message)
{
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

void TApplication::ShowException(const std::exception& error)
{
    const std::string text = ErrorBoxText(error.what());
    ++gShowingErrors;
    const auto shown = qScopeGuard([] { --gShowingErrors; });
    if (gErrorReporter) {
        gErrorReporter(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title(), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

void TApplication::ShowMessage(const std::string& text)
{
    if (gMessageReporter) {
        gMessageReporter(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, Title(), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

bool TApplication::Ask(const std::string& text, const QString& acceptText, const QString& keepText)
{
    if (gAsker)
        return gAsker(text);
    QMessageBox box(QMessageBox::Question, Title(), QString::fromStdString(text));
    QPushButton* accept = box.addButton(acceptText, QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(keepText, QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == accept;
}

TApplication::Asker TApplication::SetAsker(Asker asker) { return std::exchange(gAsker, std::move(asker)); }

TApplication::Reporter TApplication::SetErrorReporter(Reporter reporter)
{
    return std::exchange(gErrorReporter, std::move(reporter));
}

TApplication::Reporter TApplication::SetMessageReporter(Reporter reporter)
{
    return std::exchange(gMessageReporter, std::move(reporter));
}

} // namespace pulsino
