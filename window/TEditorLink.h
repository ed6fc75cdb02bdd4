#pragma once
// The calculator's view of a numeric editor: it writes and reads the editor's
// Value, so the number lives only as the editor's text.

#include "CalculatorDisplays.h"
#include "CellEditors.h"

namespace pulsino {

class TEditorLink : public TNumericDisplay {
public:
    explicit TEditorLink(TNumericEditor& editor) : FEditor(editor) {}
    void WriteValue(double value) override { FEditor.SetValue(value); }
    double ReadValue() const override { return FEditor.Value(); }
    std::string RawText() const override { return FEditor.Text().toStdString(); }

    TNumericEditor& Editor() const { return FEditor; }

private:
    TNumericEditor& FEditor;
};

} // namespace pulsino
