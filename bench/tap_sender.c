/* Taps a button of a running program through the X test extension, as a hand
   on the mouse would, then asks the program's window to close.

   tap_sender NAME X Y TAPS INTERVAL_MS SEED
     NAME         the title of the top-level window to wait for
     X, Y         the point to tap, inside the window's client area
     TAPS         how many clicks
     INTERVAL_MS  from press to press, kept on an absolute schedule
     SEED         for the hold of each click (press to release, 50 to 150 ms)

   Prints one line:
     "<taps> <BPM by the sender's clock> <longest send in ms> <BPM by the server's stamps>".
   The sender's clock is read just before each press goes out; a send lasts
   from then until the server has answered the round trip behind it. The X
   server stamps each press with its own millisecond time while it handles it,
   somewhere in that span; the record extension reports those stamps, which are
   the times a program receives with the events (0 when they were not all seen). */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "close_window.h"

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void sleep_until(double ms)
{
    struct timespec t;
    t.tv_sec = (time_t)(ms / 1e3);
    t.tv_nsec = (long)((ms - (double)t.tv_sec * 1e3) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
    }
}

/* The mapped top-level window titled `name`; Qt also keeps an unmapped leader
   window of the same title. */
static Window find_window(Display* d, const char* name)
{
    Window root = DefaultRootWindow(d), parent, *children = NULL, found = None;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes a;
        char* title = NULL;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable
            && XFetchName(d, children[i], &title) && title) {
            if (strcmp(title, name) == 0)
                found = children[i];
        }
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
    return found;
}

/* Server stamps of the left-button presses, as the record extension sees them. */
static uint32_t* stamps;
static int stampCount, stampCapacity;

static void on_record(XPointer closure, XRecordInterceptData* data)
{
    (void)closure;
    if (data->category == XRecordFromServer && data->data) {
        const xEvent* e = (const xEvent*)data->data;
        if ((e->u.u.type & 0x7f) == ButtonPress && e->u.u.detail == 1 && stampCount < stampCapacity)
            stamps[stampCount++] = (uint32_t)e->u.keyButtonPointer.time;
    }
    XRecordFreeData(data);
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: %s NAME X Y TAPS INTERVAL_MS SEED\n", argv[0]);
        return 2;
    }
    const char* name = argv[1];
    const int x = atoi(argv[2]), y = atoi(argv[3]), taps = atoi(argv[4]);
    const double interval = atof(argv[5]);
    srand((unsigned)atoi(argv[6]));
    if (taps < 2 || interval <= 0)
        return 2;

    Display* d = XOpenDisplay(NULL);
    int event, error, major, minor;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        fprintf(stderr, "no X display with the test extension\n");
        return 3;
    }
    Window w = None;
    for (int i = 0; i < 600 && w == None; ++i) { /* up to a minute on a busy machine */
        w = find_window(d, name);
        if (w == None)
            sleep_until(now_ms() + 100);
    }
    if (w == None) {
        fprintf(stderr, "window \"%s\" did not appear\n", name);
        return 4;
    }
    sleep_until(now_ms() + 1000); /* let the program finish its start-up */

    /* A second connection carries the recorded events. */
    stampCapacity = taps;
    stamps = calloc((size_t)taps, sizeof *stamps);
    Display* recorder = XOpenDisplay(NULL);
    XRecordRange* range = XRecordAllocRange();
    XRecordContext context = 0;
    if (recorder && range) {
        range->device_events.first = ButtonPress;
        range->device_events.last = ButtonPress;
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(d, 0, &clients, 1, &range, 1);
        XSync(d, False);
        if (context && !XRecordEnableContextAsync(recorder, context, on_record, NULL))
            context = 0;
    }

    Window child;
    int rootX, rootY;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    XSync(d, False);

    double* sent = calloc((size_t)taps, sizeof *sent);
    double longest = 0;
    const double start = now_ms() + 300;
    for (int i = 0; i < taps; ++i) {
        const double press = start + i * interval;
        sleep_until(press);
        sent[i] = now_ms();
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        const double took = now_ms() - sent[i];
        if (took > longest)
            longest = took;
        sleep_until(press + 50 + rand() % 101);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        if (context)
            XRecordProcessReplies(recorder);
    }
    sleep_until(now_ms() + 300);
    close_window(d, w);
    for (int i = 0; context && i < 50 && stampCount < taps; ++i) {
        XRecordProcessReplies(recorder);
        sleep_until(now_ms() + 20);
    }
    double serverBpm = 0;
    if (stampCount == taps)
        serverBpm = 60000.0 * (taps - 1) / (double)(uint32_t)(stamps[taps - 1] - stamps[0]);
    printf("%d %.4f %.2f %.4f\n", taps, 60000.0 * (taps - 1) / (sent[taps - 1] - sent[0]), longest, serverBpm);
    if (context) {
        XRecordDisableContext(d, context);
        XRecordFreeContext(d, context);
        XSync(d, False);
    }
    if (range)
        XFree(range);
    if (recorder)
        XCloseDisplay(recorder);
    free(stamps);
    free(sent);
    XCloseDisplay(d);
    return 0;
}
