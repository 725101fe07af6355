// The alert sound: devDown.wav read as the station reads it, and played through a real ALSA
// output (the `file` plugin over `null`, which writes every frame it is handed to a file or
// a pipe of the test's own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "station/core/alert_player.h"
#include "station/core/wave_file.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

struct Chunk {
    const char* id;
    Bytes body;
};

// A RIFF file: header, a 16-byte format chunk, then the chunks; the RIFF size is the file's
// length less 8 unless given.
Bytes Wave(const std::vector<Chunk>& chunks, uint16_t formatTag = 1, uint16_t channels = 1, uint32_t rate = 8000,
           const char* type = "WAVE", uint16_t bits = 16) {
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, 0);
    PutId(b, type);
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, formatTag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * (bits / 8u));
    Put16(b, static_cast<uint16_t>(channels * (bits / 8u)));
    Put16(b, bits);
    for (const Chunk& c : chunks) {
        PutId(b, c.id);
        Put32(b, static_cast<uint32_t>(c.body.size()));
        for (uint8_t x : c.body) b.push_back(x);
    }
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return b;
}

Bytes Samples(std::size_t n, uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes j(a.size() + b.size());
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), j.begin()));
    return j;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string FileDevice(const std::string& path) { return "file:FILE=" + path + ",FORMAT=raw"; }

TEST(WaveFile, ReadsTheSamplesOfEveryDataChunkInFileOrder) {
    const Bytes a = Samples(400, 1), b = Samples(300, 90);
    struct Case {
        const char* name;
        Bytes file;
        bool sound;
        Bytes samples;
    };
    Bytes truncated = Wave({{"data", a}, {"data", b}});
    truncated.resize(truncated.size() - 10);  // the second chunk runs past the end
    Bytes riffShort = Wave({{"data", a}, {"data", b}});
    riffShort[4] = static_cast<uint8_t>(44 + a.size());  // the RIFF size ends before the second
    riffShort[5] = static_cast<uint8_t>((44 + a.size()) >> 8);
    riffShort[6] = riffShort[7] = 0;
    const Case cases[] = {
        {"two data chunks", Wave({{"data", a}, {"data", b}}), true, Join(a, b)},
        {"another chunk between", Wave({{"data", a}, {"LIST", Samples(12, 3)}, {"data", b}}), true, Join(a, b)},
        {"not PCM", Wave({{"data", a}}, 3), false, {}},
        {"not WAVE", Wave({{"data", a}}, 1, 1, 8000, "AVI "), false, {}},
        {"chunk past the end", truncated, true, a},
        {"RIFF size ends early", riffShort, true, a},
        {"header only", Bytes(20, 0), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = station::ParseWave(c.file);
        ASSERT_EQ(sound.has_value(), c.sound);
        if (!sound) continue;
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->sampleRate, 8000u);
        EXPECT_EQ(sound->bitsPerSample, 16);
        EXPECT_EQ(sound->samples, c.samples);
    }
}

TEST(AlertPlayer, PlaysTwoDataChunksAsOneSoundThroughAlsa) {
    test_support::TempFolder folder("scoutrel-wave");
    const Bytes a = Samples(4000, 5), b = Samples(6000, 200);
    WriteFile(folder.File("devDown.wav"), Wave({{"data", a}, {"data", b}}, 1, 2, 22050));
    station::CWave wave;
    ASSERT_TRUE(wave.Load(folder.File("devDown.wav"), FileDevice(folder.File("out.raw"))));
    wave.Play();
    ASSERT_TRUE(wave.WaitIdle(10s));
    EXPECT_EQ(wave.plays(), 1u);
    wave.Stop();
    EXPECT_EQ(ReadFile(folder.File("out.raw")), Join(a, b));
}

TEST(AlertPlayer, PlaysEachSampleWidthAsItsOwnSamples) {
    // The file plugin writes the frames in the format the output was opened with: what comes
    // out is the file's own bytes only when the width was taken as it is.
    for (uint16_t bits : {8, 16, 24, 32}) {
        test_support::TempFolder folder("scoutrel-wave");
        const Bytes samples = Samples(static_cast<std::size_t>(bits / 8) * 2 * 1500, static_cast<uint8_t>(bits));
        WriteFile(folder.File("devDown.wav"), Wave({{"data", samples}}, 1, 2, 16000, "WAVE", bits));
        station::CWave wave;
        ASSERT_TRUE(wave.Load(folder.File("devDown.wav"), FileDevice(folder.File("out.raw")))) << bits;
        wave.Play();
        ASSERT_TRUE(wave.WaitIdle(10s)) << bits;
        wave.Stop();
        EXPECT_EQ(ReadFile(folder.File("out.raw")), samples) << bits;
    }
}

TEST(AlertPlayer, RefusesOtherWidthsAndFilesTooLargeForAnAlert) {
    test_support::TempFolder folder("scoutrel-wave");
    WriteFile(folder.File("12bit.wav"), Wave({{"data", Samples(600, 1)}}, 1, 1, 8000, "WAVE", 12));
    // Past the bound whatever it holds: its size alone refuses it, before any of it is read.
    WriteFile(folder.File("huge.wav"), Wave({{"data", Samples(station::kMaxWaveFileBytes, 3)}}));
    ::mkfifo(folder.File("fifo.wav").c_str(), 0600);
    for (const char* name : {"12bit.wav", "huge.wav", "fifo.wav"}) {
        std::string why;
        EXPECT_FALSE(station::LoadWaveFile(folder.File(name), &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
        station::CWave wave;
        EXPECT_FALSE(wave.Load(folder.File(name), FileDevice(folder.File("out.raw")))) << name;
    }
}

TEST(AlertPlayer, StaysSilentWithoutAPcmFileOrAnOutput) {
    test_support::TempFolder folder("scoutrel-wave");
    WriteFile(folder.File("adpcm.wav"), Wave({{"data", Samples(400, 1)}}, 2));
    WriteFile(folder.File("good.wav"), Wave({{"data", Samples(400, 1)}}));
    struct Case {
        const char* name;
        std::string file;
        std::string device;
    };
    const Case cases[] = {
        {"not PCM", folder.File("adpcm.wav"), FileDevice(folder.File("adpcm.raw"))},
        {"missing file", folder.File("none.wav"), FileDevice(folder.File("none.raw"))},
        {"no device", folder.File("good.wav"), ""},
        {"device that does not exist", folder.File("good.wav"), "no_such_alsa_device_here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        station::CWave wave;
        EXPECT_FALSE(wave.Load(c.file, c.device));
        wave.Play();
        EXPECT_FALSE(wave.playing());
        EXPECT_EQ(wave.plays(), 0u);
    }
    // Nothing was ever opened for output.
    EXPECT_FALSE(std::ifstream(folder.File("adpcm.raw")).good());
}

TEST(AlertPlayer, ARequestWhilePlayingIsIgnored) {
    // The output is a pipe the test reads: the sound stays playing until the test has taken
    // it, so the second request surely comes while it plays.
    test_support::TempFolder folder("scoutrel-wave");
    const Bytes sound = Samples(256 * 1024, 9);
    WriteFile(folder.File("devDown.wav"), Wave({{"data", sound}}));
    const std::string pipe = folder.File("out.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    common::UniqueFd reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    station::CWave wave;
    ASSERT_TRUE(wave.Load(folder.File("devDown.wav"), FileDevice(pipe)));
    // Takes one whole sound from the pipe.
    auto drain = [&] {
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (got < sound.size() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{reader.get(), POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(reader.get(), buffer, std::min(sizeof buffer, sound.size() - got));
            if (n > 0) got += static_cast<std::size_t>(n);
        }
        return got;
    };
    wave.Play();
    wave.Play();
    EXPECT_TRUE(wave.playing());
    EXPECT_EQ(drain(), sound.size());
    ASSERT_TRUE(wave.WaitIdle(10s));
    EXPECT_EQ(wave.requests(), 2u);
    EXPECT_EQ(wave.plays(), 1u);
    // Idle again: the next request plays.
    wave.Play();
    EXPECT_EQ(drain(), sound.size());
    ASSERT_TRUE(wave.WaitIdle(10s));
    EXPECT_EQ(wave.plays(), 2u);
    wave.Stop();
}

}  // namespace
