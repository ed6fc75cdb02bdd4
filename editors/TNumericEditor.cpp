/*
 * Keeps a number as nothing but the text on display: there is no numeric field, so each read
 * parses the text again through FRules and each write formats a number back into it. Loading a
 * value, changing the format, creating the window and losing focus all end in DisplayValue. Typed
 * keys and pasted text pass FRules before they reach the text.
 */
#include "TNumericEditor.h"

#include "NumberText.h"

namespace pulsino {

TNumericEditor::TNumericEditor(QWidget* parent) : TTextualEditor(parent)
{
    SetValue(0);
}

TNumericEditor::~TNumericEditor() = default;

double TNumericEditor::GetAsFloat() const { return Value(); }

void TNumericEditor::SetAsFloat(double value)
{
    TTextualEditor::SetAsFloat(value);
    SetValue(value);
}

void TNumericEditor::BeginEditing() { TTextualEditor::BeginEditing(); }

void TNumericEditor::CopyEditorFrom(const TCellEditor& source)
{
    const auto* other = dynamic_cast<const TNumericEditor*>(&source);
    if (other == nullptr) {
        TTextualEditor::CopyEditorFrom(source);
        return;
    }
    // The bounds go in first, because the rewrite in SetPrecision already clamps by them.
    FRules.Max = other->FRules.Max;
    FRules.Min = other->FRules.Min;
    SetNullText(other->NullText());
    SetOptions(other->Options());
    SetPrecision(other->Precision());
    // Must stay last: SetNullText has replaced the shown number with 0.
    SetValue(other->Value());
}

double TNumericEditor::Value() const { return FRules.ReadValue(Text().toStdString()); }

void TNumericEditor::SetValue(double value) { DisplayValue(value); }

void TNumericEditor::SetNullText(const QString& value)
{
    FRules.NullText = value.toStdString();
    DisplayValue(0);
}

// Digits dropped here are gone, since the text is the only store: 2.71 shown with one decimal
// becomes 2.7, and a later Precision of 2 cannot bring the 1 back.
void TNumericEditor::SetPrecision(int32_t value)
{
    FRules.Precision = value;
    RewriteValue();
}

void TNumericEditor::SetTextAfter(const QString& value)
{
    FRules.TextAfter = value.toStdString();
    if (!FRules.Options.Contains(eoAllowAll))
        RewriteValue();
}

void TNumericEditor::DisplayValue(double x) { SetText(QString::fromStdString(FRules.DisplayText(x))); }

void TNumericEditor::RewriteValue() { DisplayValue(Value()); }

// A refused key is zeroed and never reaches the inherited KeyPress; an accepted one can still be
// cancelled there, as a carriage return is.
void TNumericEditor::FilterCharacter(char16_t& key)
{
    if (!RulesAccept(key)) {
        key = 0;
        return;
    }
    TTextualEditor::KeyPress(key);
}

void TNumericEditor::CreateWnd()
{
    TTextualEditor::CreateWnd();
    // A text set before the editor was shown appears in the editor's format.
    RewriteValue();
}

void TNumericEditor::KeyPress(char16_t& key) { FilterCharacter(key); }

void TNumericEditor::PasteText(const QString& clip)
{
    const QString text = Text();
    const int start = SelectionStart();
    const int length = SelectionLength();
    // The rules count bytes of UTF-8; the caret stays where the piece begins.
    const size_t byteStart = static_cast<size_t>(text.left(start).toUtf8().size());
    // Measured apart from the start, as characters differ in size: with "€12" and the 1 selected,
    // start 1 and length 1 become byte 3 and 1 byte.
    const size_t byteLength = static_cast<size_t>(text.mid(start, length).toUtf8().size());
    const std::string pasted = FRules.Paste(text.toStdString(), byteStart, byteLength, clip.toStdString());
    SetText(QString::fromStdString(pasted));
    SetSelectionStart(start);
}

bool TNumericEditor::RulesAccept(char16_t key) const
{
    return FRules.AcceptsCharacter(key, Text().toStdString(), static_cast<size_t>(SelectionStart()),
                                   SelectedText().toStdString());
}

// Answers as FilterCharacter would, but leaves the key unchanged.
bool TNumericEditor::PassesKeyFilter(char16_t key) const
{
    return RulesAccept(key) && TTextualEditor::PassesKeyFilter(key);
}

bool TNumericEditor::WantsKey(int key, Qt::KeyboardModifiers) const
{
    // Arrows and characters; Tab, Enter and Escape are left to the window.
    return key != 9 && key != 13 && key != 27;
}

void TNumericEditor::KillFocus()
{
    TTextualEditor::KillFocus();
    // With eoAllowAll the typed text stays exactly as entered.
    if (!FRules.Options.Contains(eoAllowAll))
        RewriteValue();
}

} // namespace pulsino
