#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <initializer_list>
#include <utility>

#include "AppIcon.h"
#include "Application.h"
#include "DelayToolTip.h"
#include "Errors.h"
#include "FormColours.h"
#include "FormFont.h"
#include "NotePictures.h"
#include "NumberText.h"
#include "TClickMenu.h"
#include "TMenuStyle.h"
#include "TMidiMenu.h"
#include "RigGuard.h"
#include "TMidiRig.h"
#include "TBeatFlash.h"
#include "TTempoMenu.h"
#include "TTransportMenu.h"
#include "TNoteImage.h"
#include "TTapKey.h"
#ifdef PULSINO_HAVE_LINK
#include "TLinkMenu.h"
#endif

namespace pulsino {

TForm1* Form1 = nullptr;

namespace {

const QColor kMaroon(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// Link indices of the calculator's numeric displays.
enum TLinkIndex : size_t { liTempo, liTime, liDelay1, liDelay2, liDelay3, liDelay4, liSource, liTarget, liPitch };

// The words a screen reader says for the notes of the delay table.
constexpr std::array<const char*, 4> kNoteWords = {"half note", "quarter note", "eighth note", "sixteenth note"};

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(role, colour);
    widget->setPalette(p);
}

template <class TButton = QPushButton>
TButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect bounds)
{
    auto* button = new TButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(bounds);
    button->setFont(FormFont());
    // Enter presses the focused button, as Space does; there is no default button.
    button->setAutoDefault(true);
    return button;
}

TGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, QRect bounds)
{
    auto* group = new TGroupBox(caption, parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(bounds);
    group->setFont(FormFont(true));
    return group;
}

TLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect bounds,
                  Qt::Alignment alignment, const QColor& colour, bool bold = false)
{
    auto* label = new TLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment | Qt::AlignTop);
    label->setFont(FormFont(bold));
    if (colour.isValid())
        label->SetFontColour(colour);
    label->SetCaption(caption);
    label->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    return label;
}

// What the description sets on one value editor, beyond the settings that all
// eight share.
struct TEditorDescription {
    const char* Name;
    QRect Bounds;
    const char* Text;
    double Min;
    int32_t Precision;
    double Value;
    bool ReadOnly;
    TAlignment Alignment;
};

// Sets an editor up as the description lists it, with Change silent meanwhile;
// its font colour comes with the window's palette (ApplyColours).
void DescribeEditor(TNumericEditor* editor, const TEditorDescription& d)
{
    editor->BeginLoading();
    editor->setObjectName(QString::fromLatin1(d.Name));
    editor->setGeometry(d.Bounds);
    editor->setFont(FormFont());
    editor->SetAlignment(d.Alignment);
    editor->SetBorderStyle(bsSingle);
    editor->SetMargin(0);
    editor->SetVerticalAlignment(vaMiddle);
    editor->SetAutoSelect(false);
    editor->SetShowPreview(false);
    editor->SetReadOnly(d.ReadOnly);
    editor->SetText(QString::fromLatin1(d.Text));
    editor->SetMin(d.Min);
    editor->SetOptions(TEditOptions{eoAllowFloat, eoAllowSigns});
    editor->SetPrecision(d.Precision);
    editor->SetValue(d.Value);
    editor->EndLoading();
}

} // namespace

TForm1::TForm1(std::filesystem::path settingsPath, TTickSource tickSource, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FSettingsPath(std::move(settingsPath)), FTickSource(std::move(tickSource))
{
    // The rig's errors where Qt called it are shown as the window's own are.
    SetRigErrorReport([](const std::exception& error) { TApplication::ShowException(error); });
    connect(&FRig, &TRig::CaptionChanged, this, &TForm1::UpdateCaption);
    connect(&FRig, &TRig::StatusChanged, this, &TForm1::UpdateWindowToolTip);
    connect(&FRig, &TRig::TempoMeasured, this, &TForm1::TempoMeasured);
    connect(&FRig, &TRig::TransportChanged, this, &TForm1::TransportChanged);
    CreateComponents();
    BindEvents();
    try {
        FormCreate();
    } catch (const std::exception& error) {
        // As a form's creation handler does: the error is shown, the window stays.
        TApplication::ShowException(error);
    }
#ifdef PULSINO_HAVE_LINK
    new TLinkMenu(*this); // after the settings: it may join at once
#endif
    FClickMenu = new TClickMenu(*this);
    FMidiMenu = std::make_unique<TMidiMenu>(*this);
    FClickMenu->Restore(); // after the settings, and after the JACK client's owner
    new TTransportMenu(*this);
    new TTempoMenu(*this);
    new TBeatFlash(*this);
    StyleMenus(); // once every item is in
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::StyleMenus); // a submenu added later
}

TForm1::~TForm1()
{
    // Hiding and destroying the controls may still raise their events (a
    // focus-loss rewrite); they must not reach the calculator once it is gone.
    for (TSpinEditor* editor : {SourceEdit, TargetEdit}) {
        editor->OnChange = nullptr;
        editor->OnKeyDown = nullptr;
    }
    Timer1->OnTimer = nullptr;
    Timer1->SetEnabled(false);
    delete FClickMenu; // its audio thread reads the grid
    delete FTapKey;
    FTapKey = nullptr;
    FCalc.reset();
    if (Form1 == this)
        Form1 = nullptr;
}

uint32_t TForm1::TickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms)); // wraps at 2^32 like the system tick
}

void TForm1::CreateComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pulsino"));
    setFont(FormFont());
    setAutoFillBackground(true);
    setMinimumSize(kMinWidth, kClientHeight);
    setMaximumHeight(kClientHeight);
    setGeometry(192, 144, kFullWidth, kClientHeight);

    TapBtn = MakeButton<TTimedButton>(this, "TapBtn", QStringLiteral("Tap"), QRect(52, 70, 125, 25));
    ResetBtn = MakeButton(this, "ResetBtn", QStringLiteral("Reset"), QRect(3, 70, 46, 25));

    DelayGroup = MakeGroup(this, "DelayGroup", QStringLiteral("Delay Time"), QRect(180, 4, 157, 91));
    const std::array<QPoint, 4> places = {QPoint(7, 18), QPoint(7, 40), QPoint(81, 18), QPoint(81, 40)};
    const std::array<const char*, 4> noteNames = {"img2", "img4", "img8", "img16"};
    const std::array<const char*, 4> suffixes = {"", "a", "b", "c"};
    std::array<std::array<TImage*, 4>, 4> pictures{}; // [set][length]
    for (size_t length = 0; length < 4; ++length) {
        for (size_t set = 0; set < 4; ++set) {
            auto* image = new TNoteImage(static_cast<TNoteValue>(length), static_cast<TNoteStyle>(set), DelayGroup);
            image->setObjectName(QString::fromLatin1(noteNames[length]) + QString::fromLatin1(suffixes[set]));
            image->setGeometry(QRect(places[length], QSize(13, 17)));
            image->SetTransparent(true);
            image->hide();
            pictures[set][length] = image;
        }
    }
    img2 = pictures[nsPlain][nlHalf];
    img2a = pictures[nsDotted][nlHalf];
    img2b = pictures[nsDoubleDotted][nlHalf];
    img2c = pictures[nsTriplet][nlHalf];
    img4 = pictures[nsPlain][nlQuarter];
    img4a = pictures[nsDotted][nlQuarter];
    img4b = pictures[nsDoubleDotted][nlQuarter];
    img4c = pictures[nsTriplet][nlQuarter];
    img8 = pictures[nsPlain][nlEighth];
    img8a = pictures[nsDotted][nlEighth];
    img8b = pictures[nsDoubleDotted][nlEighth];
    img8c = pictures[nsTriplet][nlEighth];
    img16 = pictures[nsPlain][nlSixteenth];
    img16a = pictures[nsDotted][nlSixteenth];
    img16b = pictures[nsDoubleDotted][nlSixteenth];
    img16c = pictures[nsTriplet][nlSixteenth];

    // The delay displays show whole milliseconds in the general form.
    DelayEdit1 = new TNumericEditor(DelayGroup);
    DescribeEditor(DelayEdit1, {"DelayEdit1", QRect(22, 17, 52, 18), "1000", 0, 0, 1000, true, taRightJustify});
    DelayEdit2 = new TNumericEditor(DelayGroup);
    DescribeEditor(DelayEdit2, {"DelayEdit2", QRect(22, 39, 52, 18), "500", 0, 0, 500, true, taRightJustify});
    DelayEdit3 = new TNumericEditor(DelayGroup);
    DescribeEditor(DelayEdit3, {"DelayEdit3", QRect(96, 17, 52, 18), "250", 0, 0, 250, true, taRightJustify});
    DelayEdit4 = new TNumericEditor(DelayGroup);
    DescribeEditor(DelayEdit4, {"DelayEdit4", QRect(96, 39, 52, 18), "125", 0, 0, 125, true, taRightJustify});
    LengthBtn = MakeButton(DelayGroup, "LengthBtn", QStringLiteral("Length Change"), QRect(64, 62, 86, 23));

    PicthGroup = MakeGroup(this, "PicthGroup", QStringLiteral("Pitch Transpose"), QRect(340, 4, 154, 91));
    Label6 = MakeLabel(PicthGroup, "Label6", QStringLiteral("Source BPM"), QRect(8, 19, 56, 13), Qt::AlignRight, kNavy);
    Label7 = MakeLabel(PicthGroup, "Label7", QStringLiteral("Target BPM"), QRect(9, 41, 55, 13), Qt::AlignRight, kNavy);
    Label8 = MakeLabel(PicthGroup, "Label8", QStringLiteral("Tuning"), QRect(26, 66, 38, 13), Qt::AlignRight, kGreen, true);
    SourceEdit = new TSpinEditor(PicthGroup);
    DescribeEditor(SourceEdit, {"SourceEdit", QRect(70, 17, 76, 18), "120.0000", 1, 4, 120, false, taLeftJustify});
    SourceEdit->SetIncrement(1);
    TargetEdit = new TSpinEditor(PicthGroup);
    DescribeEditor(TargetEdit, {"TargetEdit", QRect(70, 39, 76, 18), "120.0000", 1, 4, 120, false, taLeftJustify});
    TargetEdit->SetIncrement(1);
    PitchEdit = new TNumericEditor(PicthGroup);
    DescribeEditor(PitchEdit, {"PitchEdit", QRect(70, 64, 76, 20), "0.00", 0, 2, 0, true, taLeftJustify});

    GroupBox1 = MakeGroup(this, "GroupBox1", QStringLiteral("Info"), QRect(4, 4, 173, 63));
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("BPM"), QRect(7, 17, 24, 13), Qt::AlignRight, kGreen, true);
    Label4 = MakeLabel(GroupBox1, "Label4", QStringLiteral("ms"), QRect(14, 40, 17, 13), Qt::AlignRight, kGreen, true);
    Label1 = MakeLabel(GroupBox1, "Label1", QStringLiteral("Tap Count"), QRect(95, 17, 50, 13), Qt::AlignLeft, kBlack);
    Label1->hide();
    CountLabel = MakeLabel(GroupBox1, "CountLabel", QStringLiteral("999"), QRect(147, 17, 18, 13), Qt::AlignRight, kGreen);
    // The link starts in the window-text colour, whatever the palette.
    Label5 = MakeLabel(GroupBox1, "Label5", QStringLiteral("more info..."), QRect(102, 40, 57, 13), Qt::AlignLeft,
                       QColor());
    QFont linkFont = FormFont();
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    TempoEdit = new TNumericEditor(GroupBox1);
    DescribeEditor(TempoEdit, {"TempoEdit", QRect(36, 15, 52, 18), "120.0000", 0, 4, 120, true, taRightJustify});
    TimeEdit = new TNumericEditor(GroupBox1);
    DescribeEditor(TimeEdit, {"TimeEdit", QRect(36, 38, 52, 18), "500", 0, 0, 500, true, taRightJustify});

    Timer1 = new TTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetEnabled(false);
    Timer1->SetInterval(3000);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // A popup is a window of its own and would take the system font.
    PopupMenu1->setFont(FormFont());
    N1 = PopupMenu1->addAction(QStringLiteral("Float Window"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->setCheckable(true);
    N1->setChecked(false);
    PopupMenu1->addSeparator(); // the outputs' items follow (Link, Click, then the MIDI group)

    // Tab order: the window's controls, then inside each group by its own
    // order; the link last, so that the keyboard reaches it too.
    // By Tab only: a click on it leaves the focus where it was, as before.
    Label5->setFocusPolicy(Qt::TabFocus);
    const std::array<QWidget*, 13> tabOrder = {TapBtn,     ResetBtn,   LengthBtn,  DelayEdit1, DelayEdit2,
                                               DelayEdit3, DelayEdit4, SourceEdit, TargetEdit, PitchEdit,
                                               TempoEdit,  TimeEdit,   Label5};
    for (size_t i = 0; i + 1 < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);
    TapBtn->setFocus();

    // Esc clicks "Reset" wherever the focus is in the window.
    FCancelKey = new QShortcut(KeySequenceOf(kKeyReset), this);
    FCancelKey->setContext(Qt::WindowShortcut);
    // The keyboard's ways to the window's menu, as a right click opens it.
    for (const TWindowKey& keys : {kKeyMenu, kKeyShiftF10}) {
        auto* menuKey = new QShortcut(KeySequenceOf(keys), this);
        menuKey->setContext(Qt::WindowShortcut);
        connect(menuKey, &QShortcut::activated, this, &TForm1::PopupMenuFromKeyboard);
    }
    // T taps wherever the focus is in the window.
    FTapKey = new TTapKey(*this, kKeyTap,
                          [this](uint64_t eventTime) { TApplication::Guard([&] { TapBtnClick(eventTime); }); });

    DescribeToolTips();
    DescribeForScreenReaders();
    ApplyColours();

    FEditorLinks[liTempo] = std::make_unique<TEditorLink>(*TempoEdit);
    FEditorLinks[liTime] = std::make_unique<TEditorLink>(*TimeEdit);
    FEditorLinks[liDelay1] = std::make_unique<TEditorLink>(*DelayEdit1);
    FEditorLinks[liDelay2] = std::make_unique<TEditorLink>(*DelayEdit2);
    FEditorLinks[liDelay3] = std::make_unique<TEditorLink>(*DelayEdit3);
    FEditorLinks[liDelay4] = std::make_unique<TEditorLink>(*DelayEdit4);
    FEditorLinks[liSource] = std::make_unique<TEditorLink>(*SourceEdit);
    FEditorLinks[liTarget] = std::make_unique<TEditorLink>(*TargetEdit);
    FEditorLinks[liPitch] = std::make_unique<TEditorLink>(*PitchEdit);
    FTimerLink = std::make_unique<TTimerLink>(*Timer1);
    FCountLink = std::make_unique<TLabelLink>(*CountLabel);
    FIndicatorLink = std::make_unique<TLabelLink>(*Label1);
    FPictureGrid = std::make_unique<TPictureGrid>(pictures);
    FCalc = std::make_unique<TTempoCalculator>(TCalculatorDisplays{
        *FEditorLinks[liTempo], *FEditorLinks[liTime], *FEditorLinks[liDelay1], *FEditorLinks[liDelay2],
        *FEditorLinks[liDelay3], *FEditorLinks[liDelay4], *FEditorLinks[liSource], *FEditorLinks[liTarget],
        *FEditorLinks[liPitch], *FTimerLink, *FCountLink, *FIndicatorLink, *FPictureGrid});
}

void TForm1::DescribeToolTips()
{
    // A control without a hint of its own shows the window's.
    UpdateWindowToolTip();
    TapBtn->setToolTip(QStringLiteral("Tap in time with the music, or press T anywhere"));
    ResetBtn->setToolTip(QStringLiteral("Start over (Esc)"));
    LengthBtn->setToolTip(QStringLiteral("Change the note length of the delay table"));
    Label5->setToolTip(QStringLiteral("Show or hide the delay and pitch panels"));
    const QString tempo = QStringLiteral("The measured tempo in beats per minute");
    const QString beat = QStringLiteral("The measured beat in milliseconds");
    const QString source = QStringLiteral("Tempo before the speed change whose pitch shift Tuning shows");
    const QString target = QStringLiteral("Tempo after the speed change whose pitch shift Tuning shows");
    const QString tuning = QStringLiteral("Pitch shift in semitones");
    for (const auto& [widget, tip] : std::initializer_list<std::pair<QWidget*, const QString&>>{
             {Label3, tempo}, {TempoEdit, tempo}, {Label4, beat}, {TimeEdit, beat}, {Label6, source},
             {SourceEdit, source}, {Label7, target}, {TargetEdit, target}, {Label8, tuning}, {PitchEdit, tuning}})
        widget->setToolTip(tip);

    // The delay hints give the shown delay as a rate, so they follow every new text.
    for (TNumericEditor* editor : {DelayEdit1, DelayEdit2, DelayEdit3, DelayEdit4}) {
        const auto follow = [editor] {
            editor->setToolTip(QString::fromStdString(DelayToolTip(editor->Text().toStdString())));
        };
        follow();
        connect(editor, &QLineEdit::textChanged, editor, follow);
    }
}

void TForm1::DescribeForScreenReaders()
{
    // Each field is named by its label; the label points at it as well.
    for (const auto& [label, field] : std::initializer_list<std::pair<TLabel*, QWidget*>>{
             {Label3, TempoEdit}, {Label4, TimeEdit}, {Label6, SourceEdit}, {Label7, TargetEdit}, {Label8, PitchEdit}}) {
        label->setBuddy(field);
        field->setAccessibleName(label->text());
    }
    TapBtn->setAccessibleDescription(
        QStringLiteral("Measures the tempo: tap in time with the music, or press T anywhere in the window"));
    ResetBtn->setAccessibleDescription(QStringLiteral("Clears the taps and the measured tempo (Esc)"));
    LengthBtn->setAccessibleDescription(
        QStringLiteral("Switches the delay table between plain, dotted, double-dotted and triplet notes"));
    Label5->setAccessibleDescription(QStringLiteral("Shows or hides the delay and pitch panels (Enter or Space)"));
    for (TNumericEditor* editor : {DelayEdit1, DelayEdit2, DelayEdit3, DelayEdit4})
        connect(editor, &QLineEdit::textChanged, this, &TForm1::NameDelayFields);
    NameDelayFields();
}

void TForm1::NameDelayFields()
{
    // The set shown is the one whose pictures are visible; plain before any is.
    TNoteSet shown = nsPlain;
    for (TNoteSet set : {nsPlain, nsDotted, nsDoubleDotted, nsTriplet})
        if (FPictureGrid && FPictureGrid->Visible(set, nlQuarter))
            shown = set;
    const std::array<TNumericEditor*, 4> fields = {DelayEdit1, DelayEdit2, DelayEdit3, DelayEdit4};
    for (size_t length = 0; length < fields.size(); ++length) {
        QString note = QString::fromLatin1(kNoteWords[length]);
        if (shown == nsDotted)
            note = QStringLiteral("dotted ") + note;
        else if (shown == nsDoubleDotted)
            note = QStringLiteral("double-dotted ") + note;
        else if (shown == nsTriplet)
            note += QStringLiteral(" triplet");
        const QString name = note + QStringLiteral(", ") + fields[length]->Text() + QStringLiteral(" ms");
        if (fields[length]->accessibleName() != name)
            fields[length]->setAccessibleName(name);
    }
}

void TForm1::ApplyColours()
{
    // Setting the colours changes palettes, which calls here again.
    if (FApplyingColours)
        return;
    FApplyingColours = true;
    QPalette scheme = palette();
    scheme.setColor(QPalette::Window, scheme.color(QPalette::Button)); // the button-face colour
    SetColour(this, QPalette::Window, scheme.color(QPalette::Window));
    const bool dark = IsDarkPalette(scheme);

    for (TGroupBox* group : {DelayGroup, PicthGroup, GroupBox1})
        SetColour(group, QPalette::WindowText, ReadableText(kMaroon, scheme));
    for (TLabel* label : findChildren<TLabel*>())
        label->RefreshColour();
    if (!Label5->DescribedColour().isValid()) // not yet hovered
        SetColour(Label5, QPalette::WindowText, scheme.color(QPalette::WindowText));
    // The fields' text: black, the tempo and beat in the window-text colour;
    // where the palette is dark, its text colour.
    for (TNumericEditor* field : {DelayEdit1, DelayEdit2, DelayEdit3, DelayEdit4, static_cast<TNumericEditor*>(SourceEdit),
                                  static_cast<TNumericEditor*>(TargetEdit), PitchEdit}) {
        SetColour(field, QPalette::Text, dark ? scheme.color(QPalette::Text) : kBlack);
    }
    for (TNumericEditor* field : {TempoEdit, TimeEdit})
        SetColour(field, QPalette::Text, dark ? scheme.color(QPalette::Text) : scheme.color(QPalette::WindowText));
    SetColour(LengthBtn, QPalette::ButtonText, ReadableText(kBlack, scheme, QPalette::ButtonText, QPalette::Button));
    for (TNoteImage* picture : DelayGroup->findChildren<TNoteImage*>())
        picture->SetInk(PictureInk(scheme), PictureEdge(scheme));
    FApplyingColours = false;
}

void TForm1::PopupMenuFromKeyboard()
{
    // Below the focused control, as far as it is in the window; else at the window's corner.
    const QWidget* focus = focusWidget();
    const QPoint at = focus != nullptr && isAncestorOf(focus) && focus->isVisible()
                          ? focus->mapToGlobal(QPoint(0, focus->height()))
                          : mapToGlobal(QPoint(0, 0));
    PopupMenu1->popup(at);
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new palette (the desktop's theme changed) gives new readable colours.
    if (event->type() == QEvent::PaletteChange)
        ApplyColours();
    if (event->type() == QEvent::StyleChange)
        StyleMenus();
}

void TForm1::StyleMenus()
{
    if (PopupMenu1 == nullptr)
        return;
    const QString name = QApplication::style()->name();
    auto* style = qobject_cast<TMenuStyle*>(FMenuStyle);
    QStyle* old = nullptr;
    if (style == nullptr || style->baseStyle()->name().compare(name, Qt::CaseInsensitive) != 0) {
        old = FMenuStyle;
        // A style that the factory cannot copy (one set up by code) is left as it is.
        FMenuStyle = QStyleFactory::keys().contains(name, Qt::CaseInsensitive) ? new TMenuStyle(name) : nullptr;
        if (FMenuStyle != nullptr)
            FMenuStyle->setParent(this);
    }
    QList<QMenu*> menus = PopupMenu1->findChildren<QMenu*>();
    menus.prepend(PopupMenu1);
    for (QMenu* menu : menus)
        if (menu->style() != (FMenuStyle != nullptr ? FMenuStyle : QApplication::style()))
            menu->setStyle(FMenuStyle);
    delete old; // no menu uses it now
}

void TForm1::BindEvents()
{
    // Errors of a click are shown at the handler: none may unwind through Qt's signal code.
    const auto guarded = [this](void (TForm1::*handler)()) {
        return [this, handler] { TApplication::Guard([this, handler] { (this->*handler)(); }); };
    };
    connect(TapBtn, &QPushButton::clicked, this,
            [this] { TApplication::Guard([this] { TapBtnClick(TapBtn->PressTime()); }); });
    connect(ResetBtn, &QPushButton::clicked, this, guarded(&TForm1::ResetBtnClick));
    connect(LengthBtn, &QPushButton::clicked, this, guarded(&TForm1::LengthBtnClick));
    connect(FCancelKey, &QShortcut::activated, ResetBtn, &QPushButton::click);
    connect(N1, &QAction::triggered, this, guarded(&TForm1::N1Click));
    Timer1->OnTimer = [this] { Timer1Timer(); };
    for (TSpinEditor* editor : {SourceEdit, TargetEdit}) {
        editor->OnChange = [this](TCellEditor*) { SourceEditChange(); };
        editor->OnKeyDown = [this](TCellEditor* sender, int& key, Qt::KeyboardModifiers) {
            SourceEditKeyDown(sender, key);
        };
    }
    Label5->installEventFilter(this);
}

void TForm1::FormCreate()
{
    FCalc->InitState();
    LoadSettings();
}

void TForm1::FormShow() {}

void TForm1::FormClose() { SaveSettings(); }

void TForm1::TapBtnClick(uint64_t eventTime)
{
    const uint32_t now = FTickSource();
    const uint32_t tick = FTapClock.TapTick(eventTime, now, FCalc->TapCount() == 0);
    // The tap's moment on the monotonic clock, as far back from now as its tick is.
    const uint32_t ago = now - FTapClock.SourceTick(tick);
    Tap(tick, EventTapNanos(tick, SteadyNanos() - static_cast<int64_t>(ago) * 1'000'000));
}

int64_t TForm1::EventTapNanos(uint32_t tick, int64_t handled)
{
    // A run's taps all lie in one sequence, on one tick clock (TTapClock):
    // they count from the run's first tick, so ticks 500 apart are 500 ms
    // apart whatever the handling times did.
    int64_t nanos = handled;
    if (FTickAnchored && FRig.Tempo().RunTaps() > 0)
        nanos = FAnchorNanos + int64_t{static_cast<int32_t>(tick - FAnchorTick)} * 1'000'000;
    FTickAnchored = true;
    FAnchorTick = tick;
    FAnchorNanos = nanos;
    return nanos;
}

void TForm1::TapAt(int64_t steadyNanos)
{
    CountTapAt(steadyNanos);
    FRig.Tap(steadyNanos);
}

void TForm1::CountTapAt(int64_t steadyNanos)
{
    // The tick source is the monotonic clock in milliseconds, cut to 32 bits.
    const auto now = static_cast<uint32_t>(static_cast<uint64_t>(steadyNanos / 1'000'000));
    FTickAnchored = false; // a tap by its own time: a click after it counts from its own tick
    FCalc->TapBtnClick(FTapClock.TapTick(0, now, FCalc->TapCount() == 0));
}

void TForm1::Tap(uint32_t tick, int64_t nanos)
{
    // The window's fields follow every tap; the outputs follow the rig, whose
    // new runs take their beats' numbers from the count the outputs keep.
    FCalc->TapBtnClick(tick);
    FRig.Tap(nanos);
}

void TForm1::UpdateCaption()
{
    QString caption = QStringLiteral("Pulsino");
    if (FRig.AnyOutputOn() || FRig.ClockLeads()) {
        if (const TBeatGridState grid = FRig.Grid().Read(); grid.HasTempo())
            caption += QStringLiteral(" \u2013 %1 BPM").arg(QString::fromStdString(FormatFixed(grid.Bpm, 2)));
        // Who decides the tempo, where it is not the taps.
        if (FRig.ClockLeads())
            caption += QStringLiteral(" \u2190 MIDI clock");
        if (FRig.LinkPeers() >= 0)
            caption += QStringLiteral(" \u00B7 Link %1").arg(FRig.LinkPeers());
    }
    for (const QString& what : FRig.Waits())
        caption += QStringLiteral(" \u00B7 ") + what;
    if (FRig.Running())
        caption += QStringLiteral(" \u25B6");
    if (caption != windowTitle())
        setWindowTitle(caption);
}

void TForm1::UpdateWindowToolTip()
{
    // A control without a hint of its own shows the window's.
    QString tip = QStringLiteral("Right-click for Float Window (stay on top)");
    for (const auto& [name, text] : FRig.StatusLines())
        tip += QLatin1Char('\n') + text;
    setToolTip(tip);
}

void TForm1::ResetBtnClick()
{
    FCalc->ResetBtnClick();
    FRig.NewRun();
    NameDelayFields();
}

void TForm1::LengthBtnClick()
{
    FCalc->LengthBtnClick();
    NameDelayFields(); // the notes change even where a value would not
}

void TForm1::Timer1Timer()
{
    FCalc->Timer1Timer();
    if (FCalc->TapCount() == 0) // the auto-reset closed the sequence
        FRig.NewRun();
}

void TForm1::SourceEditChange() { FCalc->SourceEditChange(); }

void TForm1::SourceEditKeyDown(TCellEditor* sender, int& key)
{
    TEditorLink& link = sender == TargetEdit ? *FEditorLinks[liTarget] : *FEditorLinks[liSource];
    FCalc->SourceEditKeyDown(link, key);
}

void TForm1::Label5MouseEnter() { Label5->SetFontColour(kBlue); }

void TForm1::Label5MouseLeave() { Label5->SetFontColour(kBlack); }

void TForm1::Label5MouseDown(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    if (!DelayGroup->isHidden()) {
        DelayGroup->hide();
        PicthGroup->hide();
        setMaximumWidth(kCompactWidth); // also cuts the current width down
        resize(width(), height());
    } else {
        DelayGroup->show();
        PicthGroup->show();
        setMaximumWidth(kFullWidth);
        resize(maximumWidth(), height());
    }
}

void TForm1::N1Click()
{
    const QPoint place = pos();
    FStayOnTop = !FStayOnTop;
    SetStayOnTop(FStayOnTop);
    N1->setChecked(FStayOnTop);
    move(place);
}

void TForm1::SetStayOnTop(bool stayOnTop)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop)
        return;
    // Changing the flag re-creates the native window, which hides it.
    const bool shown = isVisible();
    const QPoint place = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    move(place);
    if (shown)
        show();
}

void TForm1::ShowCompact()
{
    DelayGroup->hide();
    PicthGroup->hide();
    resize(kCompactWidth, height());
    setMaximumWidth(width());
}

void TForm1::LoadSettings()
{
    const TMemIniFile store(FSettingsPath);
    // Read first: an overflowing value further down stops the reading of the seven.
    FRig.Restore(ReadSyncSettings(store));
    TSettings settings;
    ReadSettings(store, settings, [this](TSettingKey key, const TSettings& s) { ApplySetting(key, s); });
    FCalc->UpdatePitch();
    NameDelayFields();
}

void TForm1::ApplySetting(TSettingKey key, const TSettings& s)
{
    switch (key) {
    case TSettingKey::skFloat:
        FStayOnTop = s.Float;
        if (FStayOnTop) {
            SetStayOnTop(true);
            N1->setChecked(true);
        }
        break;
    case TSettingKey::skTop:
        move(x(), s.Top);
        break;
    case TSettingKey::skLeft:
        move(s.Left, y());
        break;
    case TSettingKey::skMore:
        if (!s.More)
            ShowCompact();
        // Place and size are known from here on.
        KeepOnScreen();
        break;
    case TSettingKey::skDelay:
        FCalc->ApplyDelayFactor(s.Delay);
        break;
    case TSettingKey::skTarget:
        TargetEdit->SetValue(s.Target);
        break;
    case TSettingKey::skSource:
        SourceEdit->SetValue(s.Source);
        break;
    }
}

void TForm1::KeepOnScreen()
{
    // A window partly on some screen stays where it was put; one on none (a
    // monitor since unplugged) comes to the primary screen, at the default place
    // where that fits.
    const QRect placed(pos(), size());
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::any_of(screens.begin(), screens.end(),
                    [&placed](const QScreen* screen) { return screen->availableGeometry().intersects(placed); }))
        return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return;
    const QRect area = primary->availableGeometry();
    const TSettings defaults;
    const int left = std::clamp(defaults.Left, area.left(), std::max(area.left(), area.right() + 1 - width()));
    const int top = std::clamp(defaults.Top, area.top(), std::max(area.top(), area.bottom() + 1 - height()));
    move(left, top);
}

void TForm1::SaveSettings()
{
    WriteSettingsFile([](const std::string& message) { TApplication::ShowMessage(message); });
}

void TForm1::SaveSettingsQuietly() noexcept
{
    try {
        WriteSettingsFile([](const std::string& message) { std::fprintf(stderr, "pulsino: %s\n", message.c_str()); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pulsino: the settings were not saved: %s\n", error.what());
    }
}

void TForm1::WriteSettingsFile(const TShowMessage& showMessage)
{
    TSettings s;
    s.Top = y();
    s.Left = x();
    s.More = !DelayGroup->isHidden();
    s.Delay = FCalc->DelayFactor();
    s.Source = SourceEdit->Value();
    s.Target = TargetEdit->Value();
    s.Float = FStayOnTop;
    WriteSettings(FSettingsPath, s, showMessage,
                  [this](TMemIniFile& store) { StoreSyncSettings(store, FRig.ForSaving()); });
}

bool TForm1::SaveForClose()
{
    try {
        FormClose();
        return true;
    } catch (const Exception& error) {
        const bool fileError = dynamic_cast<const EFOpenError*>(&error) || dynamic_cast<const EFCreateError*>(&error) ||
                               dynamic_cast<const EWriteError*>(&error);
        // A first failure is shown and keeps the window open, like any error of
        // the close; the file may be made writable meanwhile.
        if (!fileError || !FSaveFailed) {
            FSaveFailed = FSaveFailed || fileError;
            throw;
        }
        // Asked again while the file still cannot be written: the user may give
        // the settings up rather than be unable to close.
        return TApplication::Ask(TApplication::ErrorBoxText(error.Message()) +
                                     "\n\nThe settings cannot be saved. Close without saving?",
                                 QStringLiteral("&Close Without Saving"), QStringLiteral("&Keep Open"));
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Ending with the program (the desktop's session ends), nothing may hold the
    // window open and nobody is there to answer a box.
    if (TApplication::Quitting()) {
        SaveSettingsQuietly();
        event->accept();
        return;
    }
    // When the settings were not written, the error is shown and the window
    // stays open; the next close tries again.
    bool closing = false;
    TApplication::Guard([this, &closing] { closing = SaveForClose(); });
    event->setAccepted(closing);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    TApplication::Guard([this] { FormShow(); });
}

void TForm1::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (FIconShown)
        return;
    // The icon after the first paint: painting its sizes and handing them to
    // the window system takes longer than the rest of the window's first
    // paint, and nobody looks at a task bar's icon in that first moment. The
    // program's other windows (message boxes) take it from the application.
    FIconShown = true;
    QTimer::singleShot(0, this, [this] {
        setWindowIcon(AppIcon());
        TApplication::setWindowIcon(windowIcon());
    });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label5 && event->type() == QEvent::KeyPress) {
        // Enter and Space work the focused link as a left click does.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            TApplication::Guard([this] { Label5MouseDown(Qt::LeftButton); });
            return true;
        }
    }
    if (watched == Label5) {
        TApplication::Guard([this, event] {
            switch (event->type()) {
            case QEvent::Enter:
                Label5MouseEnter();
                break;
            case QEvent::Leave:
                Label5MouseLeave();
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: // the second press of a double click
                Label5MouseDown(static_cast<QMouseEvent*>(event)->button());
                break;
            default:
                break;
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pulsino
