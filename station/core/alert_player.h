#pragma once
// The alert player (`CWave`): the sound of devDown.wav, loaded once at start, played on
// request through an ALSA output. A file that is missing, not "WAVE" or not PCM, or an output
// that cannot be opened, leaves the player silent: plays then do nothing. A request while the
// sound plays is ignored, so a run of failing boards yields one sound after another only as
// each play completes.
//
// Threads: Play may be called from any thread; one player thread of its own writes the
// samples and marks the end of each play. Stop (also the destructor) ends and joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "station/core/wave_file.h"

namespace station {

inline constexpr const char* kAlertSoundFile = "devDown.wav";
inline constexpr const char* kDefaultSoundDevice = "default";

class CWave {
public:
    CWave() = default;
    ~CWave();
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    // Stops and releases any sound before, then loads the file and opens the ALSA output
    // `device` (an ALSA name such as "default" or "null"; empty = no output) for it. False
    // when the player stays silent.
    bool Load(const std::string& path, const std::string& device);
    // Plays the whole sound once, unless there is none or it is playing already.
    void Play();
    // Resets the output, releases the sound and closes the output.
    void Stop();

    bool loaded() const { return loaded_.load(); }
    bool playing() const { return playing_.load(); }
    // Requests made and plays completed since the load, for observers and tests.
    uint64_t requests() const { return requests_.load(); }
    uint64_t plays() const { return plays_.load(); }
    // Waits until no play runs; true when none does.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    void Run();
    bool WriteAll();

    std::mutex mutex_;  // guards the three below and the hand-over of each play
    std::condition_variable changed_;
    bool playRequested_ = false;
    bool stopping_ = false;
    std::thread thread_;

    WaveSound sound_;      // read by the player thread only while loaded
    void* pcm_ = nullptr;  // snd_pcm_t*, owned from Load to Stop
    std::atomic<bool> loaded_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> abort_{false};
    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> plays_{0};
};

}  // namespace station
