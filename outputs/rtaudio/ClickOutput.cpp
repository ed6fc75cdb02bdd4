#include "ClickOutput.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pulsino {

namespace {

// RtAudio's error callback carries no user data: the one running click.
std::atomic<TClickOutput*> gRunning{nullptr};

void ErrorCallback(RtAudioError::Type type, const std::string& text)
{
    if (type == RtAudioError::WARNING && text.find("underflow") != std::string::npos)
        return; // a late buffer is heard as a gap, the stream goes on
    if (TClickOutput* output = gRunning.load())
        output->Fail(text);
}

std::string ApiName(RtAudio::Api api)
{
    switch (api) {
    case RtAudio::UNIX_JACK:
        return "JACK";
    case RtAudio::LINUX_PULSE:
        return "PulseAudio";
    case RtAudio::LINUX_ALSA:
        return "ALSA";
    default:
        return RtAudio::getApiDisplayName(api);
    }
}

} // namespace

TClickOutput::TClickOutput(const TBeatGrid& grid) : FGrid(grid) {}

TClickOutput::~TClickOutput() { Stop(); }

std::string TClickOutput::Start()
{
    if (FAudio)
        return {};
    std::string reason = Open();
    if (reason.empty() && FFailed.load()) // failed while it started
        reason = FReason.data();
    if (!reason.empty())
        Stop();
    return reason;
}

std::string TClickOutput::Open()
{
    FFailing = false;
    FFailed = false;
    FReason.fill('\0');
    FBuffers = 0;
    FFrame = 0;
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::string reasons;
    for (const RtAudio::Api api : apis) {
        try {
            auto audio = std::make_unique<RtAudio>(api);
            audio->showWarnings(false);
            if (audio->getDeviceCount() == 0)
                continue; // no server of this kind runs
            const unsigned device = audio->getDefaultOutputDevice();
            const RtAudio::DeviceInfo info = audio->getDeviceInfo(device);
            if (!info.probed || info.outputChannels == 0)
                continue;
            RtAudio::StreamParameters parameters;
            parameters.deviceId = device;
            parameters.nChannels = std::min(2U, info.outputChannels);
            RtAudio::StreamOptions options;
            options.numberOfBuffers = kServerBuffers;
            options.streamName = "Pulsino click";
            // Where the system allows it (JACK does, a user with real-time rights
            // does), the callback thread is not starved by a busy desktop; RtAudio
            // falls back to ordinary scheduling where it does not. The lowest
            // real-time priority stays below the sound server's own threads.
            options.flags = RTAUDIO_SCHEDULE_REALTIME;
            options.priority = 1;
            unsigned frames = kBufferFrames;
            const unsigned rate = info.preferredSampleRate != 0 ? info.preferredSampleRate : 48000;
            gRunning = this;
            audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, rate, &frames, &TClickOutput::Callback, this,
                              &options, &ErrorCallback);
            if (!audio->isStreamOpen())
                throw RtAudioError(FFailed ? FReason.data() : "the stream did not open", RtAudioError::SYSTEM_ERROR);
            const double sampleRate = audio->getStreamSampleRate();
            // JACK and ALSA report the output latency; RtAudio's PulseAudio stream
            // reports none, and the server holds about the buffers asked for.
            long latency = audio->getStreamLatency();
            if (latency <= 0)
                latency = static_cast<long>(frames) * (kServerBuffers - 1);
            FChannels = parameters.nChannels;
            FRenderer = std::make_unique<TClickRenderer>(sampleRate);
            Tune(FLoudness, FOffsetNanos);
            FClock = std::make_unique<TCallbackClock>(sampleRate, latency, kServerBuffers * 2);
            FAudio = std::move(audio);
            FDescription = ApiName(api) + ", " + std::to_string(std::lround(sampleRate)) + " Hz";
            FAudio->startStream();
            return {};
        } catch (const RtAudioError& error) {
            gRunning = nullptr;
            FAudio.reset();
            reasons += (reasons.empty() ? "" : "; ") + ApiName(api) + ": " + error.getMessage();
            FFailed = false;
            FFailing = false;
        }
    }
    return "No sound server or output device for the click" + (reasons.empty() ? std::string(".") : " (" + reasons + ").");
}

void TClickOutput::Stop() noexcept
{
    if (FAudio) {
        try {
            if (FAudio->isStreamRunning())
                FAudio->abortStream();
        } catch (const RtAudioError&) {
            // closing below ends it all the same
        }
        try {
            if (FAudio->isStreamOpen())
                FAudio->closeStream();
        } catch (const RtAudioError&) {
        }
        FAudio.reset();
    }
    TClickOutput* self = this;
    gRunning.compare_exchange_strong(self, nullptr);
    FDescription.clear();
}

std::optional<std::string> TClickOutput::Failure() const
{
    if (!FFailed.load(std::memory_order_acquire))
        return std::nullopt;
    return std::string(FReason.data());
}

void TClickOutput::Fail(const std::string& text) noexcept
{
    // The first report only: a dead server repeats it for every buffer.
    if (FFailing.exchange(true))
        return;
    const size_t length = std::min(text.size(), FReason.size() - 1);
    std::memcpy(FReason.data(), text.data(), length);
    FReason[length] = '\0';
    FFailed.store(true, std::memory_order_release);
}

int TClickOutput::Callback(void* output, void*, unsigned frames, double, unsigned, void* self)
{
    static_cast<TClickOutput*>(self)->Render(static_cast<float*>(output), frames);
    return 0;
}

void TClickOutput::Render(float* output, unsigned frames) noexcept
{
    const TFrameClock& clock = FClock->Note(FFrame, SteadyNanos());
    FRenderer->Render(output, FChannels, FFrame, frames, FGrid.Read(), clock);
    FFrame += frames;
    FBuffers.fetch_add(1, std::memory_order_relaxed);
}

void TClickOutput::Tune(int loudness, int64_t offsetNanos) noexcept
{
    FLoudness = loudness;
    FOffsetNanos = offsetNanos;
    if (FRenderer) {
        FRenderer->SetLoudness(loudness);
        FRenderer->SetOffset(offsetNanos);
    }
}

} // namespace pulsino
