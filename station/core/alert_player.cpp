/*
 * Plays one loaded WAVE sound on an ALSA output from a player thread of its own. Load opens the
 * output and starts Run; Play marks a request under the mutex and wakes Run, which writes the
 * whole sound through WriteAll, then clears playing_ and notifies changed_, which WaitIdle also
 * waits on. Stop raises stopping_ and abort_, joins the thread, and only then drops and closes the
 * output and releases the samples, so the player never touches a closed output.
 */
#include "station/core/alert_player.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <filesystem>

#include "common/log_sink.h"

namespace station {

namespace {

// Half a second of buffering: a stop waits at most about that long for the output.
constexpr unsigned kLatencyUs = 500000;
// WriteAll checks abort_ between writes of this many frames, so a stop cuts in after the write
// under way.
constexpr snd_pcm_uframes_t kFramesPerWrite = 4096;

// pcm_ is kept as void*; this casts it back for each ALSA call.
snd_pcm_t* Pcm(void* p) { return static_cast<snd_pcm_t*>(p); }

// ALSA writes its own complaints to standard error; a station without a sound card would
// print them at every start. Silence is what the operator is promised instead.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// WAVE samples: 8-bit unsigned, wider ones signed little-endian, 24-bit packed in 3 bytes.
snd_pcm_format_t AlsaFormat(uint16_t bitsPerSample) {
    switch (bitsPerSample) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        case 32:
            return SND_PCM_FORMAT_S32_LE;
        default:
            // Any other depth is played as 16-bit signed little-endian.
            return SND_PCM_FORMAT_S16_LE;
    }
}

}  // namespace

CWave::~CWave() { Stop(); }

bool CWave::Load(const std::string& path, const std::string& device) {
    // A second Load first joins the old thread and closes the old output before anything is
    // replaced.
    Stop();
    std::string why;
    std::optional<WaveSound> sound = LoadWaveFile(path, &why);
    if (!sound) {
        // A missing file is the usual case of a station without an alert; anything else is said.
        if (std::filesystem::exists(path)) common::Trace(path + ": no alert sound: " + why + "\n");
        return false;
    }
    if (sound->samples.empty() || device.empty()) return false;
    static std::once_flag quiet;
    // The handler is installed once per process, however many players load.
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    // The 1 allows ALSA to resample when the device lacks the file's rate.
    if (snd_pcm_set_params(pcm, AlsaFormat(sound->bitsPerSample), SND_PCM_ACCESS_RW_INTERLEAVED, sound->channels,
                           sound->sampleRate, 1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    sound_ = std::move(*sound);
    // The counters and the abort flag restart at every successful load.
    requests_.store(0);
    plays_.store(0);
    abort_.store(false);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        playRequested_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    // Set last, after the thread runs, so a Play that sees loaded_ finds the thread waiting.
    loaded_.store(true);
    return true;
}

void CWave::Play() {
    // Every request counts, even one ignored because nothing is loaded or a play is running.
    requests_.fetch_add(1);
    if (!loaded_.load()) return;
    {
        std::lock_guard lock(mutex_);
        // playing_ is set under the same mutex Run clears it under, so of two Play calls racing
        // only one hands over a play.
        if (stopping_ || playing_.load()) return;
        playing_.store(true);
        playRequested_ = true;
    }
    changed_.notify_all();
}

void CWave::Stop() {
    std::thread player;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Moving the thread out under the lock makes a second Stop, or the destructor after Stop,
        // find nothing to join.
        player = std::move(thread_);
    }
    abort_.store(true);
    changed_.notify_all();
    if (player.joinable()) player.join();
    loaded_.store(false);
    if (pcm_) {
        snd_pcm_drop(Pcm(pcm_));
        snd_pcm_close(Pcm(pcm_));
        pcm_ = nullptr;
    }
    sound_ = WaveSound{};
    // Cleared and notified here because an aborted or never-run play leaves no other wake-up for
    // WaitIdle.
    playing_.store(false);
    changed_.notify_all();
}

bool CWave::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns true at once when nothing plays, false when the timeout passes first.
    return changed_.wait_for(lock, timeout, [this] { return !playing_.load(); });
}

void CWave::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A stop wins over a pending request.
            changed_.wait(lock, [this] { return playRequested_ || stopping_; });
            if (stopping_) return;
            playRequested_ = false;
        }
        const bool whole = WriteAll();
        // Only a play written to the end and drained counts; an aborted or failed one does not.
        if (whole) plays_.fetch_add(1);
        {
            std::lock_guard lock(mutex_);
            playing_.store(false);
        }
        changed_.notify_all();
    }
}

bool CWave::WriteAll() {
    snd_pcm_t* pcm = Pcm(pcm_);
    // For 16-bit stereo a frame is 2*2 = 4 bytes; 40000 bytes give 10000 frames, written as 4096,
    // 4096 and 1808. Bytes short of a whole frame at the end are left out.
    const std::size_t frameBytes = static_cast<std::size_t>(sound_.channels) * sound_.sampleBytes();
    const snd_pcm_uframes_t frames = sound_.samples.size() / frameBytes;
    // Readies the output again after the previous play's drain.
    if (snd_pcm_prepare(pcm) < 0) return false;
    snd_pcm_uframes_t done = 0;
    while (done < frames) {
        if (abort_.load()) return false;
        const snd_pcm_uframes_t n = std::min(kFramesPerWrite, frames - done);
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, sound_.samples.data() + done * frameBytes, n);
        // snd_pcm_recover returns 0 after an underrun or suspend it could mend, so the loop writes
        // the same chunk again.
        if (written < 0) written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0) return false;
        done += static_cast<snd_pcm_uframes_t>(written);
    }
    if (abort_.load()) return false;
    // Blocks until the queued sound has played, so playing_ stays true until the sound is heard.
    snd_pcm_drain(pcm);
    return true;
}

}  // namespace station
