// Asks a top-level window to close, as a window manager's close button does:
// a WM_DELETE_WINDOW message. The program test runs without a window manager.
// Usage: close_window WINDOW_ID
#include <X11/Xlib.h>

#include "close_window.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window WINDOW_ID\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "close_window: cannot open the display\n");
        return 1;
    }
    const int sent = close_window(display, window);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
