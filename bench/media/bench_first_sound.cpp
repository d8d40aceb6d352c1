// The first alert's sound as Tolvane plays it: the media module loaded from beside the program,
// its sound output made and the program's own error sound started, with Qt Multimedia, libsndfile
// and the audio device set up from nothing. Only a process's first sound pays that, so the one
// benchmark runs once. Like Tolvane, this program is a widgets application that does not link Qt
// Multimedia: what the sound brings is what Tolvane does not already have.
#include "bench/ProcessMemory.h"
#include "client/core/AlertOutputs.h"
#include "client/core/MediaModule.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// `growth`: resident memory after 0.2 s of the sound over before it was asked for; `peak_growth`
// the most it rose at any moment (VmHWM, reset through /proc/self/clear_refs).
void BM_FirstAlertSound(benchmark::State& state) {
    for (auto _ : state) {
        quenwick::bench::resetResidentPeak();
        const double before = quenwick::bench::residentBytes();
        quenwick::media::MediaModule& module = quenwick::media::MediaModule::ofProgram();
        if (!module.isLoaded()) {
            state.SkipWithError(("media module: " + module.errorString()).toStdString().c_str());
            return;
        }
        const std::unique_ptr<quenwick::SoundOutput> sound = module.makeSound();
        sound->play(QStringLiteral(QUENWICK_ERROR_SOUND));
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["growth"] = quenwick::bench::residentBytes() - before;
        state.counters["peak_growth"] = quenwick::bench::peakResidentBytes() - before;
        sound->stop();
    }
}

} // namespace

BENCHMARK(BM_FirstAlertSound)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
