/* What any JACK client with Pulsino's three ports costs: a MIDI input, a MIDI
 * output and an audio output connected to the system's playback, whose
 * process callback only does what such a client must each cycle (look at the
 * input, clear the MIDI output, write silence). bench/idle_cpu.sh sets it
 * beside the program as the floor its own cost stands on.
 * Usage: jack_floor (runs until killed) */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <string.h>
#include <unistd.h>

static jack_port_t *in, *midiOut, *audioOut;

static int process(jack_nframes_t frames, void *unused)
{
    (void)unused;
    (void)jack_midi_get_event_count(jack_port_get_buffer(in, frames));
    jack_midi_clear_buffer(jack_port_get_buffer(midiOut, frames));
    memset(jack_port_get_buffer(audioOut, frames), 0, frames * sizeof(float));
    return 0;
}

int main(void)
{
    jack_client_t *client = jack_client_open("floor", JackNoStartServer, NULL);
    if (!client)
        return 1;
    in = jack_port_register(client, "tap_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    midiOut = jack_port_register(client, "clock_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    audioOut = jack_port_register(client, "click_out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!in || !midiOut || !audioOut || jack_set_process_callback(client, process, NULL) != 0 ||
        jack_activate(client) != 0)
        return 1;
    const char **playback = jack_get_ports(client, NULL, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (const char **p = playback; p && *p; ++p)
        jack_connect(client, jack_port_name(audioOut), *p);
    jack_free(playback);
    for (;;)
        pause();
}
