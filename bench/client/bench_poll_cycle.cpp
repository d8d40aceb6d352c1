// One poll cycle of the real windows against the demo service on loopback, offscreen: download,
// read, summary, filter, order and the painted tree, with the download and the processing also
// timed on their own so a slow cycle shows which half to look at.
#include "client/core/SettingsFile.h"
#include "client/core/StatusRequest.h"
#include "client/ui/Forms.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/TargetTreeModel.h"
#include "common/IniFile.h"
#include "common/ProgramFolder.h"
#include "common/Transfer.h"
#include "common/ValueCodec.h"
#include "tests/support/DemoService.h"
#include "tests/support/StatusMonitorProbe.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

using quenwick::test::DemoService;

namespace {

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
double statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            double kib = 0;
            status >> kib;
            return kib * 1024;
        }
    return 0;
}

// Resident memory of this process in bytes.
double residentBytes() {
    return statusBytes("VmRSS:");
}

// The program as a user runs it: a folder with the account and the demo service in settings.ini,
// the eight windows, the status window on screen.
struct Client {
    DemoService demo;
    QTemporaryDir folder;
    std::unique_ptr<quenwick::Application> app;
    QString error;
    int starts = 0;

    Client() {
        if (!demo.isRunning()) {
            error = QStringLiteral("demo service: ") + demo.errorString();
            return;
        }
        if (!folder.isValid()) {
            error = QStringLiteral("no temporary folder");
            return;
        }
        quenwick::setProgramFolder(folder.path());
        try {
            quenwick::settings::writeAccountFile(quenwick::programFile(QStringLiteral("settings.ini")),
                                                 demo.baseUrl(), QString::fromUtf8(DemoService::defaultUser),
                                                 QString::fromUtf8(DemoService::defaultKey));
        } catch (const quenwick::Error& e) {
            error = e.message();
            return;
        }
        start();
    }

    // The eight windows afresh, as a new start of the program makes them, the status window on
    // screen.
    void start() {
        app.reset();
        app = std::make_unique<quenwick::Application>(quenwick::ProgramMutexes::claim(
            QStringLiteral("QuenwickBench-%1-%2").arg(QCoreApplication::applicationPid()).arg(++starts)));
        app->start();
        quenwick::TMainForm* main = quenwick::forms().MainForm;
        // The benchmark drives the polls; the one a showing starts a second later would land
        // inside a measurement.
        main->ShowTimer->stop();
        // The start-up's version check runs on the event loop: it ends before any measurement.
        while (app->monitor().versionCheckRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
    }

    // One poll cycle from Refresh to its end, which the event loop runs.
    void runCycle() {
        QEventLoop loop;
        const auto ended = QObject::connect(&app->monitor(), &quenwick::StatusMonitor::pollFinished, &loop,
                                            &QEventLoop::quit);
        main()->monitor().RefreshStatus();
        if (app->monitor().pollRunning())
            loop.exec();
        QObject::disconnect(ended);
    }

    quenwick::TMainForm* main() const { return quenwick::forms().MainForm; }

    QUrl statusUrl() const {
        return quenwick::statusRequestUrl(demo.baseUrl(), QString::fromUtf8(DemoService::defaultUser),
                                          QString::fromUtf8(DemoService::defaultKey),
                                          quenwick::drawRequestRand());
    }

    // The tree as the user would see it after the cycle: laid out and painted.
    void paintTree() const { main()->MainTree->viewport()->repaint(); }
};

Client* client = nullptr;

// Downloads url into file and waits for the end; the error text, empty when it succeeded.
QString fetch(const QUrl& url, const QString& file) {
    quenwick::Transfer transfer(url, file);
    QEventLoop loop;
    QString error;
    QObject::connect(&transfer, &quenwick::Transfer::finished, &loop,
                     [&](const quenwick::TransferResult& result) {
                         error = result.outcome == quenwick::TransferResult::Done ? QString() : result.error;
                         loop.quit();
                     });
    transfer.start();
    loop.exec();
    return error;
}

// Targets x locations; the range names the rows.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"targets", "locations"});
    b->Args({10, 10})->Args({1000, 10})->Args({10000, 10});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

// Sets the service's answer size; false (and the benchmark skipped) when the service refused.
bool serve(benchmark::State& state) {
    if (!client->error.isEmpty()) {
        state.SkipWithError(client->error.toStdString().c_str());
        return false;
    }
    if (!client->demo.setLarge(int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError(("demo service: " + client->demo.errorString()).toStdString().c_str());
        return false;
    }
    return true;
}

// After a cycle the tree must show every target and no message, or the figure means nothing.
bool cycleShowedAll(benchmark::State& state) {
    const quenwick::TMainForm* main = client->main();
    if (const auto message = main->shownMessage()) {
        state.SkipWithError(("the cycle ended in message " + std::to_string(int(*message))).c_str());
        return false;
    }
    const int shown = main->MainTree->model()->rowCount();
    if (shown != state.range(0)) {
        state.SkipWithError(("the tree shows " + std::to_string(shown) + " targets").c_str());
        return false;
    }
    return true;
}

void setRowCounters(benchmark::State& state) {
    const double rows = double(state.range(0) * state.range(1));
    state.counters["rows"] = rows;
    state.counters["rows/s"] =
        benchmark::Counter(rows * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole cycle as Refresh runs it.
void BM_PollCycle(benchmark::State& state) {
    if (!serve(state))
        return;
    const double before = residentBytes();
    for (auto _ : state) {
        client->runCycle();
        client->paintTree();
    }
    if (!cycleShowedAll(state))
        return;
    setRowCounters(state);
    state.counters["rss_MB"] = residentBytes() / 1e6;
    state.counters["rss_growth_MB"] = (residentBytes() - before) / 1e6;
}
BENCHMARK(BM_PollCycle)->Apply(sizes);

// The first cycle after a start: the target list, the tree's layout and the allocator's memory
// are all new, as they are for a user after log-on. Each iteration starts the windows afresh and
// hands freed memory back to the system first, so the growth counted is what the cycle touches.
void BM_FirstPollCycle(benchmark::State& state) {
    if (!serve(state))
        return;
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        client->start();
        malloc_trim(0);
        const double before = residentBytes();
        state.ResumeTiming();
        client->runCycle();
        client->paintTree();
        state.PauseTiming();
        growth += residentBytes() - before;
        state.ResumeTiming();
    }
    if (!cycleShowedAll(state))
        return;
    setRowCounters(state);
    state.counters["rss_growth_MB"] = growth / double(state.iterations()) / 1e6;
}
BENCHMARK(BM_FirstPollCycle)->Apply(sizes)->Iterations(5);

// The download alone: the same request into a file of the program folder.
void BM_Download(benchmark::State& state) {
    if (!serve(state))
        return;
    const QString file = client->folder.filePath(QStringLiteral("download.dat"));
    qint64 bytes = 0;
    for (auto _ : state) {
        if (const QString error = fetch(client->statusUrl(), file); !error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        state.PauseTiming();
        bytes = QFile(file).size();
        QFile::remove(file);
        state.ResumeTiming();
    }
    setRowCounters(state);
    state.SetBytesProcessed(bytes * state.iterations());
}
BENCHMARK(BM_Download)->Apply(sizes);

// The service's answer, downloaded once to be put in place before each iteration.
bool saveAnswer(benchmark::State& state, const QString& saved) {
    if (const QString error = fetch(client->statusUrl(), saved); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return false;
    }
    return true;
}

// Everything after the download: read, summary, filter, order and the painted tree, from a
// response already on disk.
void BM_ProcessStatusFile(benchmark::State& state) {
    if (!serve(state))
        return;
    const QString saved = client->folder.filePath(QStringLiteral("saved.dat"));
    const QString rec = quenwick::programFile(QStringLiteral("rec.dat"));
    if (!saveAnswer(state, saved))
        return;
    quenwick::TMainForm* main = client->main();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(rec);
        QFile::copy(saved, rec);
        quenwick::StatusMonitorProbe::clearTree(main->monitor());
        state.ResumeTiming();
        quenwick::StatusMonitorProbe::processStatusFile(main->monitor());
        client->paintTree();
    }
    QFile::remove(saved);
    if (!cycleShowedAll(state))
        return;
    setRowCounters(state);
}
BENCHMARK(BM_ProcessStatusFile)->Apply(sizes);

// Peak resident memory (VmHWM) since the last reset, in bytes.
double peakResidentBytes() {
    return statusBytes("VmHWM:");
}

// Starts a new peak from the present resident size (Linux 4.0 and later).
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// About the largest status answer the download cap lets through, in targets of `locations` rows:
// estimated from a 10,000-target answer, then lowered a step at a time while the cap refuses it
// (later targets have longer numbers).
int targetsWithinCap(int locations, QString& error) {
    constexpr int probe = 10000;
    const QString file = client->folder.filePath(QStringLiteral("probe.dat"));
    int targets = probe;
    double bytes = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!client->demo.setLarge(targets, locations)) {
            error = client->demo.errorString();
            return 0;
        }
        error = fetch(client->statusUrl(), file);
        if (!error.isEmpty()) {
            if (targets == probe)
                return 0;
            targets = int(targets * 0.99);
            continue;
        }
        bytes = double(QFile(file).size());
        QFile::remove(file);
        if (targets != probe)
            return targets;
        targets = int(double(quenwick::DownloadLimits::statusCap) / bytes * probe);
    }
    return 0;
}

// The largest answer from the last byte on disk to the painted tree, and the memory it needs on
// the way (peak), keeps until the next poll (settled) and still holds after a small answer follows
// (small_next; trimmed: once the allocator is asked to hand free memory back), beside the windows'
// own before the first answer (base). targets 0: as many as the status cap allows.
void BM_LargeAnswer(benchmark::State& state) {
    if (!client->error.isEmpty()) {
        state.SkipWithError(client->error.toStdString().c_str());
        return;
    }
    const int locations = int(state.range(1));
    int targets = int(state.range(0));
    QString error;
    if (targets == 0 && (targets = targetsWithinCap(locations, error)) == 0) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    if (!client->demo.setLarge(targets, locations)) {
        state.SkipWithError(("demo service: " + client->demo.errorString()).toStdString().c_str());
        return;
    }
    const QString saved = client->folder.filePath(QStringLiteral("saved.dat"));
    const QString rec = quenwick::programFile(QStringLiteral("rec.dat"));
    if (!saveAnswer(state, saved))
        return;
    const double fileBytes = double(QFile(saved).size());
    client->start();
    quenwick::TMainForm* main = client->main();
    double base = 0, peak = 0, settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(rec);
        QFile::copy(saved, rec);
        quenwick::StatusMonitorProbe::clearTree(main->monitor());
        QCoreApplication::processEvents();
        if (base == 0)
            base = residentBytes();
        resetPeak();
        state.ResumeTiming();
        quenwick::StatusMonitorProbe::processStatusFile(main->monitor());
        client->paintTree();
        state.PauseTiming();
        peak += peakResidentBytes();
        QCoreApplication::processEvents();
        settled += residentBytes();
        state.ResumeTiming();
    }
    QFile::remove(saved);
    if (main->shownMessage() || main->MainTree->model()->rowCount() != targets) {
        state.SkipWithError("the tree does not show the answer");
        return;
    }
    // The next answer is small: what of the large one's memory does the program keep?
    if (!client->demo.setLarge(10, locations)) {
        state.SkipWithError(("demo service: " + client->demo.errorString()).toStdString().c_str());
        return;
    }
    if (const QString failed = fetch(client->statusUrl(), rec); !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    quenwick::StatusMonitorProbe::processStatusFile(main->monitor());
    client->paintTree();
    QCoreApplication::processEvents();
    const double after = residentBytes();
    const struct mallinfo2 heap = mallinfo2();
    malloc_trim(0);
    const double trimmed = residentBytes();
    const double n = double(state.iterations());
    state.counters["targets"] = targets;
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["base_MB"] = base / 1e6;
    state.counters["peak_MB"] = peak / n / 1e6;
    state.counters["settled_MB"] = settled / n / 1e6;
    state.counters["small_next_MB"] = after / 1e6;
    state.counters["trimmed_MB"] = trimmed / 1e6;
    state.counters["heap_used_MB"] = double(heap.uordblks + heap.hblkhd) / 1e6;
    state.counters["heap_free_MB"] = double(heap.fordblks) / 1e6;
}
BENCHMARK(BM_LargeAnswer)
    ->ArgNames({"targets", "locations"})
    ->Args({10000, 10})
    ->Args({0, 10})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        Client c;
        if (!c.error.isEmpty())
            std::fprintf(stderr, "bench_poll_cycle: %s\n", qPrintable(c.error));
        client = &c;
        benchmark::RunSpecifiedBenchmarks();
        client = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
