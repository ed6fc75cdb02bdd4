#!/usr/bin/env bash
# Start-up time and resident memory of Pulsino against a bare Qt window with one
# button, both started under Xvfb on the xcb platform. For each program a small
# X watcher takes the time from exec to the first paint of its top-level window
# (the first damage the program draws into it after it is mapped: the moment the
# user sees the window with its content), then the resident set size once the
# window has settled. Prints the medians of several runs and the ratios
# Pulsino / bare window (goals: first paint at most 1.15, memory at most 1.10).
# The time to the bare map of the window is given as well: Qt maps the window
# before it lays out fonts and paints, so up to the map a program that measures
# its captions while it builds the window does work that the bare window only
# does afterwards.
# The wall time depends on what else the machine runs, so the fastest run and
# the CPU time until the first paint are given beside the median.
# Usage: bench/startup.sh [runs] (default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-15}
"$root/scripts/build-release.sh" >/dev/null
build="$root/build/release"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The real program runs from a folder of its own so that it reads no settings
# file of the build tree; it is ended by a signal and writes none.
mkdir -p "$work/pulsino"
cp "$build/app/pulsino" "$work/pulsino/pulsino"

cat > "$work/bare.cpp" <<'CPP'
#include <QApplication>
#include <QPushButton>
#include <QWidget>
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(180, 98);
    QPushButton button(QStringLiteral("Tap"), &window);
    button.setGeometry(52, 70, 125, 25);
    window.show();
    return QApplication::exec();
}
CPP
g++ -std=c++20 -O2 -fPIC "$work/bare.cpp" -o "$work/bare" $(pkg-config --cflags --libs Qt6Widgets)

cat > "$work/watch.c" <<'C'
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long rss_kb(pid_t pid)
{
    char path[64], line[256];
    long kb = -1;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kb = strtol(line + 6, NULL, 10);
    fclose(f);
    return kb;
}

/* CPU time of all threads of a process so far, from the scheduler's own
   nanosecond counts: unlike the wall time it hardly moves with the load of
   other programs on the machine. */
static double cpu_ms(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (!tasks)
        return -1;
    double ns = 0;
    struct dirent* entry;
    while ((entry = readdir(tasks))) {
        if (entry->d_name[0] == '.')
            continue;
        char stat[128];
        snprintf(stat, sizeof stat, "/proc/%d/task/%s/schedstat", (int)pid, entry->d_name);
        FILE* f = fopen(stat, "r");
        if (!f)
            continue;
        double run = 0;
        if (fscanf(f, "%lf", &run) == 1)
            ns += run;
        fclose(f);
    }
    closedir(tasks);
    return ns / 1e6;
}

/* watch SETTLE_MS PROGRAM...: prints
   "<ms to map> <ms to first paint> <rss kB> <cpu ms to first paint>" */
int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    int settle = atoi(argv[1]);
    Display* d = XOpenDisplay(NULL);
    if (!d)
        return 3;
    int damageEvent, damageError;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError))
        return 4;
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    /* Every top-level window is watched for drawing from its creation on, long
       before the program can paint it (that needs the map and its expose). */
    Window shownWindow = None;
    double mapped = -1, painted = -1;
    while (painted < 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
            XDamageCreate(d, e.xcreatewindow.window, XDamageReportRawRectangles);
        } else if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect
                   && mapped < 0) {
            mapped = now_ms();
            shownWindow = e.xmap.window;
        } else if (e.type == damageEvent + XDamageNotify && mapped >= 0
                   && ((XDamageNotifyEvent*)&e)->drawable == shownWindow) {
            painted = now_ms();
        }
    }
    double cpu = cpu_ms(pid);
    usleep((useconds_t)settle * 1000u);
    long kb = rss_kb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    printf("%.1f %.1f %ld %.1f\n", mapped - start, painted - start, kb, cpu);
    return 0;
}
C
gcc -O2 "$work/watch.c" -o "$work/watch" -lX11 -lXdamage

mkdir -m 700 "$work/runtime"
cat > "$work/measure.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
# One warm-up run each, so that both start from a warm file cache.
"$work/watch" 100 "$work/bare" >/dev/null
"$work/watch" 100 "$work/pulsino/pulsino" >/dev/null
for i in \$(seq $runs); do
  echo "bare \$("$work/watch" 500 "$work/bare")"
  echo "pulsino \$("$work/watch" 500 "$work/pulsino/pulsino")"
done
SH
chmod +x "$work/measure.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/measure.sh" > "$work/results"

median() { # median of column $2 for program $1
  awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
minimum() { # least value of column $2 for program $1
  awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/results" | sort -g | head -n 1
}
bmap=$(median bare 2); pmap=$(median pulsino 2)
bt=$(median bare 3); pt=$(median pulsino 3)
btmin=$(minimum bare 3); ptmin=$(minimum pulsino 3)
bm=$(median bare 4); pm=$(median pulsino 4)
bc=$(median bare 5); pc=$(median pulsino 5)
awk -v bt="$bt" -v pt="$pt" -v btmin="$btmin" -v ptmin="$ptmin" -v bc="$bc" -v pc="$pc" \
    -v bm="$bm" -v pm="$pm" -v bmap="$bmap" -v pmap="$pmap" -v runs="$runs" 'BEGIN {
  printf "runs per program: %d, alternating; goals: first paint at most 1.15, memory at most 1.10\n", runs
  printf "start-up to window shown (first paint), median:  bare %6.1f ms, Pulsino %6.1f ms, ratio %.2f\n", bt, pt, pt / bt
  printf "start-up to window shown (first paint), fastest: bare %6.1f ms, Pulsino %6.1f ms, ratio %.2f\n", btmin, ptmin, ptmin / btmin
  printf "CPU time until first paint, median:              bare %6.1f ms, Pulsino %6.1f ms, ratio %.2f\n", bc, pc, pc / bc
  printf "resident memory once shown, median:              bare %6.1f MiB, Pulsino %6.1f MiB, ratio %.2f\n", bm / 1024, pm / 1024, pm / bm
  printf "for reference, start-up to the map, median:      bare %6.1f ms, Pulsino %6.1f ms, ratio %.2f\n", bmap, pmap, pmap / bmap
}'
