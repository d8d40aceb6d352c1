// Starting an alert sound: a ten-minute file against a two-second one.
#include "bench/ProcessMemory.h"
#include "client/media/SoundFileOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <numbers>

using namespace quenwick;
using media::SoundFileOutput;
using namespace quenwick::bench;

namespace {

constexpr int Rate = 44100;
constexpr int Channels = 2;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

// A 16-bit stereo 44.1 kHz WAV of a 440 Hz tone, `seconds` long, as `sox -n -r 44100 -c 2 x.wav
// synth <seconds> sine 440` writes it.
const QString& toneFile(int seconds) {
    static std::map<int, QString> files;
    auto found = files.find(seconds);
    if (found != files.end())
        return found->second;
    const QString path = workDir().filePath(QStringLiteral("tone-%1s.wav").arg(seconds));
    const quint32 dataBytes = quint32(seconds) * Rate * Channels * 2;
    QByteArray header = "RIFF";
    put32(header, 36 + dataBytes);
    header += "WAVEfmt ";
    put32(header, 16);
    put16(header, 1);
    put16(header, Channels);
    put32(header, Rate);
    put32(header, Rate * Channels * 2);
    put16(header, Channels * 2);
    put16(header, 16);
    header += "data";
    put32(header, dataBytes);
    QByteArray second;
    for (int i = 0; i < Rate; ++i) {
        const auto v = qint16(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / Rate)));
        for (int c = 0; c < Channels; ++c)
            second.append(reinterpret_cast<const char*>(&v), 2);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        std::abort();
    for (int s = 0; s < seconds; ++s)
        if (file.write(second) != second.size())
            std::abort();
    return files.emplace(seconds, path).first->second;
}

// Lets go of what stop() handed to the event loop, as the program's loop does after it.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// play() as the alert player calls it, the stop after it left out of the time. `held` is the
// output's samples in memory right after the start; `peak_growth` the most the process's resident
// memory rose above where it was, at any moment of one start (samples decoded and let go inside
// play() count too).
void BM_SoundStart(benchmark::State& state) {
    const QString& path = toneFile(int(state.range(0)));
    SoundFileOutput out;
    out.play(path); // the audio device's first look-up is the program's, not the sound's
    out.stop();
    settle();
    std::int64_t held = 0;
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetResidentPeak();
        const double before = residentBytes();
        state.ResumeTiming();
        out.play(path);
        state.PauseTiming();
        if (out.state() != SoundFileOutput::State::Playing) {
            state.SkipWithError("the sound did not start");
            break;
        }
        held = out.heldSampleBytes();
        growth = std::max(growth, peakResidentBytes() - before);
        out.stop();
        settle();
        state.ResumeTiming();
    }
    state.counters["held"] = double(held);
    state.counters["peak_growth"] = double(growth);
    state.counters["file"] = double(QFileInfo(path).size());
}

} // namespace

BENCHMARK(BM_SoundStart)->Arg(2)->Arg(600)->ArgName("seconds")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
