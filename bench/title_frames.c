/* Notes when a window's title changes, on a JACK server's frame count, so
   that the caption can be set against MIDI recorded by bench/midi_record.c:
   reads the title (_NET_WM_NAME, else WM_NAME) every 2 ms and prints
   "frame<TAB>title" at each change, the frame being jack_frame_time() when it
   was read (a period late at most, and the poll's 2 ms).
   Usage: title_frames WINDOW_ID   (ends on SIGINT or SIGTERM) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <jack/jack.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t running = 1;

static void stop(int signal)
{
    (void)signal;
    running = 0;
}

/* The window went (the program closed it): the recording ends there. */
static int gone(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    running = 0;
    return 0;
}

/* The title as UTF-8 into `out` (empty when none). */
static void title(Display* display, Window window, Atom net_name, Atom utf8, char* out, size_t size)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    out[0] = '\0';
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        snprintf(out, size, "%s", (const char*)data);
        XFree(data);
        return;
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        snprintf(out, size, "%s", name);
        XFree(name);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: title_frames WINDOW_ID\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    Display* display = XOpenDisplay(NULL);
    jack_client_t* client = jack_client_open("title_frames", JackNoStartServer, NULL);
    if (!display || !client) {
        fprintf(stderr, "title_frames: no display or no JACK server\n");
        return 1;
    }
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    XSetErrorHandler(gone);
    char last[1024] = "", now[1024];
    while (running) {
        title(display, window, net_name, utf8, now, sizeof now);
        if (!running)
            break;
        const jack_nframes_t frame = jack_frame_time(client);
        if (strcmp(now, last) != 0) {
            printf("%u\t%s\n", frame, now);
            fflush(stdout);
            memcpy(last, now, sizeof last);
        }
        usleep(2000);
    }
    jack_client_close(client);
    XCloseDisplay(display);
    return 0;
}
