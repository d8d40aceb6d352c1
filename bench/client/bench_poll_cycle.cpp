// One poll cycle of the real windows against the demo service on loopback, offscreen: download,
// read, summary, filter, order and the painted tree, with the download and the processing also
// timed on their own so a slow cycle shows which half to look at.
#include "bench/ProcessMemory.h"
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
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quenwick::test::DemoService;
using namespace quenwick::bench;

namespace {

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

// `curl -s -o file url` as a user would run it, started and awaited on the event loop as the
// transfer starts and awaits its helper; the error text, empty when it succeeded.
QString curlFetch(const QUrl& url, const QString& file) {
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.setStandardErrorFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&curl, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), file, QString::fromUtf8(url.toEncoded())});
    if (curl.state() != QProcess::NotRunning)
        loop.exec();
    if (curl.state() != QProcess::NotRunning)
        curl.waitForFinished();
    if (curl.error() == QProcess::FailedToStart)
        return QStringLiteral("curl could not be started");
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return QStringLiteral("curl failed with %1").arg(curl.exitCode());
    return {};
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The helper's download beside curl's of the same answer: each iteration runs both, in turns
// first, so both see the same machine. The iteration's time is the helper's; the counters are the
// medians of both and their ratio.
void BM_DownloadBesideCurl(benchmark::State& state) {
    if (!serve(state))
        return;
    const QString ours = client->folder.filePath(QStringLiteral("helper.dat"));
    const QString theirs = client->folder.filePath(QStringLiteral("curl.dat"));
    std::vector<double> helperTimes, curlTimes;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QUrl url = client->statusUrl();
        double helperSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool helperTurn = (turn == 0) == (state.iterations() % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            const QString error = helperTurn ? fetch(url, ours) : curlFetch(url, theirs);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!error.isEmpty()) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            (helperTurn ? helperTimes : curlTimes).push_back(seconds);
            if (helperTurn)
                helperSeconds = seconds;
        }
        state.SetIterationTime(helperSeconds);
        bytes = QFile(ours).size();
        if (bytes != QFile(theirs).size()) {
            state.SkipWithError("the helper and curl saved answers of different sizes");
            return;
        }
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    setRowCounters(state);
    state.SetBytesProcessed(bytes * state.iterations());
    const double helper = median(helperTimes);
    const double curl = median(curlTimes);
    state.counters["helper_ms"] = helper * 1e3;
    state.counters["curl_ms"] = curl * 1e3;
    state.counters["helper/curl"] = curl > 0 ? helper / curl : 0;
}
BENCHMARK(BM_DownloadBesideCurl)
    ->ArgNames({"targets", "locations"})
    ->Args({10, 10})
    ->Args({10000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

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
    QByteArray answer;
    if (QFile file(saved); file.open(QIODevice::ReadOnly))
        answer = file.readAll();
    quenwick::TMainForm* main = client->main();
    for (auto _ : state) {
        state.PauseTiming();
        // Written as the download writes it, unsynced: a copy that syncs would make its removal,
        // at the end of the processing, cost three times as much as the program's own does.
        if (QFile file(rec);
            !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(answer) != answer.size()) {
            state.SkipWithError("the answer could not be written");
            return;
        }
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
        resetResidentPeak();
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

// Entries of a folder of /proc/self, by what they are: open descriptors (their targets), threads
// (their names).
QStringList procEntries(const char* folder, bool descriptors) {
    QStringList found;
    const QDir dir(QString::fromLatin1(folder));
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (descriptors) {
            found << QFile::symLinkTarget(dir.filePath(name));
        } else {
            QFile comm(dir.filePath(name + QStringLiteral("/comm")));
            found << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : name);
        }
    }
    found.sort();
    return found;
}

// Files and folders below `path`, hidden ones included.
QStringList filesBelow(const QString& path) {
    QStringList found;
    for (QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        found << it.next();
    found.sort();
    return found;
}

// What a long run could leak, taken once what the last cycle set off has ended (a notice, a
// sound) and the event loop has run what it left for it.
struct Leftovers {
    double resident = 0;
    double heapUsed = 0;
    QStringList descriptors, threads, files;

    static Leftovers now(const QString& temporary) {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const struct mallinfo2 heap = mallinfo2();
        return {residentBytes(), double(heap.uordblks + heap.hblkhd), procEntries("/proc/self/fd", true),
                procEntries("/proc/self/task", false),
                filesBelow(quenwick::programFolder()) + filesBelow(temporary)};
    }
};

// What `after` holds that `before` did not, and the other way round: "+x -y".
std::string differences(const QStringList& before, const QStringList& after) {
    QStringList out;
    QStringList gone = before;
    for (const QString& entry : after)
        if (!gone.removeOne(entry))
            out << QLatin1Char('+') + entry;
    for (const QString& entry : gone)
        out << QLatin1Char('-') + entry;
    return out.join(QLatin1Char(' ')).toStdString();
}

// The soak's answers, in turn: 1,000 targets all up, the same with five down, 12 targets all up,
// the same 12 with five down (3 locations each); every 50th poll fails in one of the ways a
// transfer can.
QByteArray soakScenario() {
    const QJsonArray locations{QStringLiteral("Rome"), QStringLiteral("Oslo"), QStringLiteral("Lima")};
    QJsonArray targets;
    for (int id = 1; id <= 1000; ++id)
        targets.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("label"), QStringLiteral("Target %1").arg(id)}});
    const auto smallAnswer = [&locations](int down) {
        QJsonArray lines;
        for (int id = 1; id <= 12; ++id)
            for (const QJsonValue& at : locations)
                lines.append(
                    QStringLiteral("%1;Small %1;%2;host;HTTP;%3;12:00;120 ms;fine")
                        .arg(id)
                        .arg(at.toString(), id <= down ? QStringLiteral("DOWN") : QStringLiteral("UP")));
        return QJsonObject{{QStringLiteral("raw"), lines}};
    };
    const QJsonArray fiveDown{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4"), QStringLiteral("5")};
    const QJsonArray steps{QJsonObject{}, QJsonObject{{QStringLiteral("down"), fiveDown}}, smallAnswer(0),
                           smallAnswer(5)};
    return QJsonDocument(QJsonObject{{QStringLiteral("locations"), locations},
                                     {QStringLiteral("targets"), targets},
                                     {QStringLiteral("steps"), steps}})
        .toJson(QJsonDocument::Compact);
}

// Poll after poll through the real monitor, transfer and windows, each cycle asked for as soon as
// the last has ended. Counters: what grew between the first `settle` cycles and the end.
void BM_Soak(benchmark::State& state) {
    if (!client->error.isEmpty()) {
        state.SkipWithError(client->error.toStdString().c_str());
        return;
    }
    constexpr int settle = 100;
    constexpr int failEvery = 50;
    const char* const failures[] = {"status", "reset", "short", "chunked-cut"};
    const int cycles = int(state.range(0));
    // The program's temporary files go to a folder of this run's own, where nothing else writes.
    QTemporaryDir temporary;
    const std::optional<QByteArray> oldTemporary =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    if (!client->demo.setLarge(0, 0) || !client->demo.setScenario(soakScenario())) {
        state.SkipWithError(("demo service: " + client->demo.errorString()).toStdString().c_str());
        return;
    }
    client->start();
    Leftovers first, last;
    int failed = 0;
    for (auto _ : state) {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (cycle % failEvery == failEvery - 1) {
                const char* kind = failures[(cycle / failEvery) % std::size(failures)];
                if (!client->demo.setFault(QStringLiteral("/textserver.php"), QString::fromLatin1(kind),
                                           {{QStringLiteral("times"), 1}})) {
                    state.SkipWithError(
                        ("demo service: " + client->demo.errorString()).toStdString().c_str());
                    return;
                }
            }
            client->runCycle();
            failed += client->main()->shownMessage().has_value();
            if (cycle + 1 == settle) {
                state.PauseTiming();
                first = Leftovers::now(temporary.path());
                state.ResumeTiming();
            }
        }
    }
    last = Leftovers::now(temporary.path());
    if (oldTemporary)
        qputenv("TMPDIR", *oldTemporary);
    else
        qunsetenv("TMPDIR");
    client->demo.clearFaults();
    state.counters["cycles"] = cycles;
    state.counters["failed_polls"] = failed;
    state.counters["rss_MB"] = last.resident / 1e6;
    state.counters["rss_growth_MB"] = (last.resident - first.resident) / 1e6;
    state.counters["heap_used_growth_MB"] = (last.heapUsed - first.heapUsed) / 1e6;
    state.counters["fds_growth"] = double(last.descriptors.size() - first.descriptors.size());
    state.counters["threads_growth"] = double(last.threads.size() - first.threads.size());
    state.counters["files_growth"] = double(last.files.size() - first.files.size());
    if (last.descriptors != first.descriptors || last.threads != first.threads || last.files != first.files) {
        const std::string grown = "changed after " + std::to_string(settle) + " cycles: descriptors " +
                                  differences(first.descriptors, last.descriptors) + "; threads " +
                                  differences(first.threads, last.threads) + "; files " +
                                  differences(first.files, last.files);
        state.SkipWithError(grown.c_str());
    }
}
BENCHMARK(BM_Soak)->ArgName("cycles")->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
        // The since-times the program keeps go to a folder of this run's, not the user's: the
        // first start writes them, each later start finds them as a restart does.
        QTemporaryDir state;
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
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
