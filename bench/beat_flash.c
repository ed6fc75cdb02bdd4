/* Times the beat's flash on the Tap button as a person sees it: presses T
   through the X test extension a few times a fixed interval apart (so the
   rig's beat is the last press), then reads one pixel of the button's
   face over and over and notes when it changes from its resting colour; each
   change is measured against the beat it shows (the last press plus whole
   intervals).

   beat_flash NAME X Y TAPS INTERVAL_MS SECONDS
     NAME         the start of the top-level window's title
     X, Y         a point of the button's face, away from its text
   Prints "<flashes> <median ms> <worst ms>" of the flashes' lateness. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef HOLD_MS
#define HOLD_MS 60
#endif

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
            && XFetchName(d, children[i], &title) && title && strncmp(title, name, strlen(name)) == 0)
            found = children[i];
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
    return found;
}

static unsigned long pixel_at(Display* d, Window w, int x, int y)
{
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: %s NAME X Y TAPS INTERVAL_MS SECONDS\n", argv[0]);
        return 2;
    }
    const char* name = argv[1];
    const int x = atoi(argv[2]), y = atoi(argv[3]), taps = atoi(argv[4]);
    const double interval = atof(argv[5]), seconds = atof(argv[6]);
    Display* d = XOpenDisplay(NULL);
    int event, error, major, minor;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor))
        return 3;
    Window w = None;
    for (int i = 0; i < 600 && w == None; ++i) {
        w = find_window(d, name);
        if (w == None)
            sleep_until(now_ms() + 100);
    }
    if (w == None)
        return 4;
    sleep_until(now_ms() + 1000);
    Window child;
    int rootX, rootY;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    XSync(d, False);
    sleep_until(now_ms() + 300);

    /* The T key taps at its press wherever the focus is in the window. */
    const KeyCode key = XKeysymToKeycode(d, XK_t);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    double press = 0;
    const double start = now_ms() + 100;
    for (int i = 0; i < taps; ++i) {
        sleep_until(start + i * interval);
        press = now_ms();
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XSync(d, False);
        sleep_until(press + HOLD_MS);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        XSync(d, False);
    }
    /* The resting colour: half a beat after the last press, between flashes. */
    sleep_until(press + interval / 2 + interval / 4);
    const unsigned long rest = pixel_at(d, w, x, y);

    double late[4096];
    int count = 0;
    int lit = 0;
    const double end = now_ms() + seconds * 1e3;
    while (now_ms() < end && count < 4096) {
        const double at = now_ms();
        const int on = pixel_at(d, w, x, y) != rest;
        if (on && !lit) {
            const double beats = (at - press) / interval;
            const double beat = press + (double)(long)beats * interval; /* the beat at or before */
            late[count++] = at - beat;
        }
        lit = on;
    }
    if (count == 0) {
        printf("0 - -\n");
        return 5;
    }
    qsort(late, (size_t)count, sizeof late[0], by_value);
    printf("%d %.2f %.2f\n", count, late[count / 2], late[count - 1]);
    return 0;
}
