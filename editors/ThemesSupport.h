#pragma once
// Whether editor borders and spin buttons are drawn themed (through the
// application style's frame and spin-box primitives) or in the classic way
// (sunken 2-pixel edge, pushed/unpushed arrow buttons).

namespace pulsino {

// True unless the application style is the classic "Windows" style.
bool ThemingActive();

} // namespace pulsino
