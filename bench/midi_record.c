/* Records the MIDI events that reach its input port, each stamped with the
   server's own frame count (the cycle's first frame plus the event's offset).
   After a late cycle the server's count jumps ahead over the frames that went
   by (or, now and then, steps back a little); a recorder that adds up the
   frames it processed would shift every later event, this one does not. It
   counts such jumps and their sum.
   Usage: midi_record NAME   (port NAME:input; ends on SIGINT or SIGTERM)
   Prints one line per event, "frame: hex bytes", then "jumps: N frames: M". */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

struct event {
    int64_t frame;
    uint32_t size;
    uint8_t bytes[4];
};

static jack_client_t* client;
static jack_port_t* input;
static jack_ringbuffer_t* ring;
static volatile sig_atomic_t running = 1;
static int64_t frame64;
static jack_nframes_t last_first, last_count;
static int started;
static volatile int64_t jumps, jumped_frames;

static int process(jack_nframes_t frames, void* arg)
{
    (void)arg;
    const jack_nframes_t first = jack_last_frame_time(client);
    if (started) {
        const int64_t step = (int32_t)(first - last_first); /* the count may also step back */
        frame64 += step;
        if (step != (int64_t)last_count) {
            jumps++;
            jumped_frames += step - (int64_t)last_count;
        }
    } else {
        frame64 = first;
        started = 1;
    }
    last_first = first;
    last_count = frames;
    void* buffer = jack_port_get_buffer(input, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t in;
        if (jack_midi_event_get(&in, buffer, i) != 0)
            continue;
        struct event e = {frame64 + in.time, (uint32_t)(in.size < 4 ? in.size : 4), {0}};
        memcpy(e.bytes, in.buffer, e.size);
        if (jack_ringbuffer_write_space(ring) >= sizeof e)
            jack_ringbuffer_write(ring, (const char*)&e, sizeof e);
    }
    return 0;
}

static void stop(int signal)
{
    (void)signal;
    running = 0;
}

static void drain(void)
{
    struct event e;
    while (jack_ringbuffer_read_space(ring) >= sizeof e) {
        jack_ringbuffer_read(ring, (char*)&e, sizeof e);
        printf("%lld:", (long long)e.frame);
        for (uint32_t i = 0; i < e.size; ++i)
            printf(" %02x", e.bytes[i]);
        printf("\n");
    }
    fflush(stdout);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: midi_record NAME\n");
        return 2;
    }
    client = jack_client_open(argv[1], JackNoStartServer | JackUseExactName, NULL);
    if (!client) {
        fprintf(stderr, "midi_record: no JACK server\n");
        return 1;
    }
    ring = jack_ringbuffer_create(1 << 20);
    input = jack_port_register(client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    jack_set_process_callback(client, process, NULL);
    if (!input || jack_activate(client) != 0)
        return 1;
    while (running) {
        drain();
        usleep(10000);
    }
    jack_deactivate(client);
    drain();
    printf("jumps: %lld frames: %lld\n", (long long)jumps, (long long)jumped_frames);
    jack_client_close(client);
    return 0;
}
