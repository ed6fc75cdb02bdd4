/* Asks a top-level window to close as a window manager's close button does, with
   a WM_DELETE_WINDOW message: the measuring and test rigs run without a window
   manager. Shared by their small X clients, in C and in C++. */
#pragma once

#include <X11/Xlib.h>
#include <string.h>

/* Nonzero when the message was sent. */
static inline int close_window(Display* display, Window window)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}
