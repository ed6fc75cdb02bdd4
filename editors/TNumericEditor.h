#pragma once
// The edit box that holds one number as its text. Writing Value formats the
// number (Precision decimals, NullText for 0, TextAfter behind it); reading
// Value cleans, clamps and parses whatever text is shown, so what the user sees
// is what the next read returns. Typed and pasted input is kept to the
// characters of a number. The rules live in TNumericText; this widget forwards.

#include "NumericText.h"
#include "TTextualEditor.h"

namespace pulsino {

class TNumericEditor : public TTextualEditor {
    Q_OBJECT
public:
    explicit TNumericEditor(QWidget* parent = nullptr);
    ~TNumericEditor() override;

    // Value; SetAsFloat first shows the general form, then writes Value.
    double GetAsFloat() const override;
    void SetAsFloat(double value) override;
    void BeginEditing() override;

    // Copies Max, Min, NullText, Options, Precision and the value of another
    // numeric editor (not TextAfter); other sources are rejected.
    void CopyEditorFrom(const TCellEditor& source) override;

    // The number shown: cleaned, clamped and parsed from the text; 0 for an
    // empty text. Throws EConvertError for a lone "+" (EOverflow for huge digits).
    double Value() const;
    // Shows `value` in the editor's format; no bound is applied on writing.
    void SetValue(double value);

    double Max() const { return FRules.Max; }
    void SetMax(double value) { FRules.Max = value; } // applies from the next read
    double Min() const { return FRules.Min; }
    void SetMin(double value) { FRules.Min = value; } // applies from the next read
    QString NullText() const { return QString::fromStdString(FRules.NullText); }
    void SetNullText(const QString& value); // then shows 0
    TEditOptions Options() const { return FRules.Options; }
    void SetOptions(TEditOptions value) { FRules.Options = value; } // the text is not touched
    int32_t Precision() const { return FRules.Precision; }
    void SetPrecision(int32_t value); // then rewrites the value
    QString TextAfter() const { return QString::fromStdString(FRules.TextAfter); }
    void SetTextAfter(const QString& value); // then rewrites the value unless eoAllowAll

    // The text rules this editor applies.
    const TNumericText& Rules() const { return FRules; }

protected:
    // Shows x: NullText, or the fixed or general form followed by TextAfter.
    void DisplayValue(double x);
    // Reads the value and writes it back in the editor's format.
    void RewriteValue();
    // The key filter: cancels (zeroes) characters that cannot belong to a number.
    void FilterCharacter(char16_t& key);

    void CreateWnd() override;
    void KeyPress(char16_t& key) override;
    void PasteText(const QString& clip) override;
    bool PassesKeyFilter(char16_t key) const override;
    bool WantsKey(int key, Qt::KeyboardModifiers shift) const override;
    void KillFocus() override;

private:
    // Whether the number rules take a typed character at the caret.
    bool RulesAccept(char16_t key) const;

    TNumericText FRules;
};

} // namespace pulsino
