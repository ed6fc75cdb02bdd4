/* Prints the frame of each click onset in a recording of raw 32-bit float mono
   samples (parec --format=float32le --channels=1 --raw): a sample at a quarter
   of full scale or more after at least 10 ms (480 frames at 48000 Hz) of near
   silence, the rule the click tests use.
   Usage: click_onsets FILE */
#include <math.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: click_onsets FILE\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    float block[4096];
    long long frame = 0, quiet = 0;
    size_t got;
    while ((got = fread(block, sizeof block[0], sizeof block / sizeof block[0], in)) > 0) {
        for (size_t i = 0; i < got; ++i, ++frame) {
            const float level = fabsf(block[i]);
            if (level >= 0.25f && quiet >= 480)
                printf("%lld\n", frame);
            quiet = level < 0.01f ? quiet + 1 : 0;
        }
    }
    fclose(in);
    return 0;
}
