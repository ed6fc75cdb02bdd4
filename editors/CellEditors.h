#pragma once
// The value editors: TCellEditor -> TTextualEditor -> TNumericEditor, with the
// shared types of SharedCommon and the theming answer of ThemesSupport.

#include "SharedCommon.h"
#include "TCellEditor.h"
#include "TNumericEditor.h"
#include "TSpinEditor.h"
#include "TTextualEditor.h"
#include "ThemesSupport.h"
