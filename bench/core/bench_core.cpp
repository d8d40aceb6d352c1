// Reading a status response and the per-poll steps over the resulting target list.
#include "client/core/StatusRequest.h"
#include "client/core/StatusSummary.h"
#include "client/core/TargetList.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace quenwick;

namespace {

// Rows come in runs of ten that share one id, so 100,000 rows describe 10,000 targets.
constexpr int LocationsPerTarget = 10;
// The eight entries match the `% 8` in responseFile, and the repeats are weights: six of eight
// rows, 75 percent on average, say UP.
const char* const States[] = {"UP", "UP", "UP", "UP", "UP", "UP", "DOWN", "Suspended"};

// Created on first use and removed with its files when the program's static objects are destroyed,
// so the responses last through all the benchmarks.
QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A response of `rows` rows, LocationsPerTarget rows per target, about 60 bytes a row.
const QString& responseFile(int rows) {
    // One file per row count, written on first request and reused after that. Callers keep a
    // reference to the stored path, which stays valid because inserting into a std::map does not
    // move its other elements.
    static std::map<int, QString> files;
    auto found = files.find(rows);
    if (found != files.end())
        return found->second;
    const QString path = workDir().filePath(QStringLiteral("rec-%1.dat").arg(rows));
    std::ofstream out(path.toStdString(), std::ios::binary);
    // Seeding with the row count makes a given size produce the same bytes on every run, so
    // timings of separate runs compare equal input.
    std::mt19937 random(rows);
    for (int r = 0; r < rows; ++r) {
        // Row 25 gets id 100002 and Location 5: integer division picks the target, the remainder
        // its location.
        const int id = 100000 + r / LocationsPerTarget;
        out << id << ";www.site-" << (random() % 1000000) << ".example;Location " << (r % LocationsPerTarget)
            << ";x;1;" << States[random() % 8] << ";0;0;" << (random() % 900 + 100) << " ms\r\n";
    }
    // The stream closes as the function returns, which flushes the last rows before a caller opens
    // the file.
    return files.emplace(rows, path).first->second;
}

std::size_t fileSize(const QString& path) {
    return std::size_t(QFileInfo(path).size());
}

// As the poll checks: the words' places found a piece at a time, the lines holding one tested.
const ResponseLineCheck
    serviceAnswer([](std::string_view line) { return CheckResponseLine(line).has_value(); },
                  nextAnswerWordPlace);
// The same line test as serviceAnswer but without nextAnswerWordPlace, so comparing the two
// benchmarks shows what that function changes.
const ResponseLineCheck eachLine = [](std::string_view line) { return CheckResponseLine(line).has_value(); };

void BM_ReadTargets(benchmark::State& state) {
    const QString& path = responseFile(int(state.range(0)));
    Targets targets;
    ReadTargets(path, targets, serviceAnswer); // the list is kept from poll to poll: warm it up
    for (auto _ : state) {
        const bool whole = ReadTargets(path, targets, serviceAnswer);
        benchmark::DoNotOptimize(whole);
    }
    // Counts one file per timed iteration; the warm-up read is in neither the time nor the bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize(path)));
    state.counters["targets"] = double(targets.size());
    // memoryBytes adds up capacities, not used sizes, so spare room left by growing vectors raises
    // this ratio.
    state.counters["memory/file"] = double(targets.memoryBytes()) / double(fileSize(path));
}

// The fast reader with another line check, the list kept warm as the poll keeps it.
void readWith(benchmark::State& state, const ResponseLineCheck& check) {
    const QString& path = responseFile(int(state.range(0)));
    Targets targets;
    ReadTargets(path, targets, check);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadTargets(path, targets, check));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize(path)));
}

void BM_ReadTargetsCheckEachLine(benchmark::State& state) {
    readWith(state, eachLine);
}

void BM_ReadTargetsNoCheck(benchmark::State& state) {
    // A check that flags no line, which leaves the cost of reading without the search for answer
    // words.
    readWith(state, [](std::string_view) { return false; });
}

void BM_ReadTargetsByRecords(benchmark::State& state) {
    const QString& path = responseFile(int(state.range(0)));
    Targets targets;
    readTargetsByRecords(path, targets, serviceAnswer);
    for (auto _ : state)
        benchmark::DoNotOptimize(readTargetsByRecords(path, targets, serviceAnswer));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize(path)));
}

// Baseline: the plain loop, std::getline and a split on ';' into strings.
void BM_BaselineGetlineSplit(benchmark::State& state) {
    const QString& path = responseFile(int(state.range(0)));
    for (auto _ : state) {
        // Opened again in each iteration, so the open is timed here just as it is in the readers
        // that take a path.
        std::ifstream in(path.toStdString(), std::ios::binary);
        std::string line;
        std::vector<std::string> fields;
        std::size_t count = 0;
        while (std::getline(in, line)) {
            fields.clear();
            std::size_t start = 0;
            // Pushes each field that ends in a separator; the push after the loop adds the
            // remainder. A generated row has eight separators and gives nine fields, the last
            // still ending in '\r' because getline removes just the '\n'.
            for (std::size_t d; (d = line.find(';', start)) != std::string::npos; start = d + 1)
                fields.push_back(line.substr(start, d - start));
            fields.push_back(line.substr(start));
            count += fields.size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize(path)));
}

// Baseline: read the bytes and count the line ends, nothing else.
void BM_BaselineByteScan(benchmark::State& state) {
    const QString& path = responseFile(int(state.range(0)));
    // Allocated once outside the loop, so the scan's time holds no allocation of this 1 MiB block.
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "rb");
        std::size_t lines = 0;
        // Only the `got` bytes of a block are counted, since a short last read leaves older bytes
        // behind them; a return of 0 ends the loop.
        for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
            lines += std::size_t(std::count(buffer.data(), buffer.data() + got, '\n'));
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize(path)));
}

// Takes a copy because sorting reorders the values. An even count averages the middle two, so 1,
// 2, 3, 10 gives 2.5, and an empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The reader beside the byte scan, in turns first within each iteration, so that both see the same
// state of the machine. The iteration's time is the reader's; `reader/scan` is the ratio of the
// medians' speeds.
void BM_ReadTargetsBesideByteScan(benchmark::State& state) {
    const QString& path = responseFile(int(state.range(0)));
    // Converted ahead of the loop so that the scan's stretch of the clock holds file work alone.
    const std::string localPath = path.toLocal8Bit().toStdString();
    std::vector<char> buffer(1 << 20);
    Targets targets;
    ReadTargets(path, targets, serviceAnswer);
    std::vector<double> readTimes, scanTimes;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool readTurn = (turn == 0) == (state.iterations() % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            if (readTurn) {
                benchmark::DoNotOptimize(ReadTargets(path, targets, serviceAnswer));
            } else {
                std::FILE* f = std::fopen(localPath.c_str(), "rb");
                std::size_t lines = 0;
                for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
                    lines += std::size_t(std::count(buffer.data(), buffer.data() + got, '\n'));
                std::fclose(f);
                benchmark::DoNotOptimize(lines);
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (readTurn ? readTimes : scanTimes).push_back(seconds);
            // Google Benchmark takes this as the iteration's time because the registration asks
            // for UseManualTime; the scan reaches the report through the counters.
            if (readTurn)
                state.SetIterationTime(seconds);
        }
    }
    // One file per iteration, although each iteration goes through it twice: the manual time
    // covers the reader alone.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize(path)));
    const double read = median(readTimes);
    const double scan = median(scanTimes);
    state.counters["read_ms"] = read * 1e3;
    state.counters["scan_ms"] = scan * 1e3;
    // Both sides handle the same bytes, so the speed ratio is the inverse of the time ratio: a 20
    // ms read beside a 5 ms scan gives 0.25.
    state.counters["reader/scan"] = read > 0 ? scan / read : 0;
}

// 10,000 targets x 10 locations, read once; each step is timed alone.
Targets& pollTargets() {
    // One list shared by all the step benchmarks, so a step that changes its order has to put it
    // back.
    static Targets targets;
    // A static initializer runs once, so later calls return the list without reading the file
    // again.
    static const bool read = ReadTargets(responseFile(10000 * LocationsPerTarget), targets, serviceAnswer);
    (void)read;
    return targets;
}

void BM_Summary(benchmark::State& state) {
    Targets& targets = pollTargets();
    SummaryCounts counts;
    for (auto _ : state)
        benchmark::DoNotOptimize(summarizeTargets(targets, counts, AlertSettings{}));
    state.counters["targets"] = double(targets.size());
}

// Filter and sort change the list, so each iteration starts again from the response order
// (copying 10,000 pointers, which is included).
void runOnFreshOrder(benchmark::State& state, void (*step)(Targets&, qint32), qint32 value) {
    Targets& targets = pollTargets();
    SummaryCounts counts;
    // Run once ahead of the loop, so its cost stays out of the step's time.
    summarizeTargets(targets, counts, AlertSettings{});
    // These pointers lead into the list's own storage and hold only while the list is not rebuilt,
    // so a step may reorder or drop entries but must not read a response again.
    const std::vector<TTarget*> original = targets.order();
    for (auto _ : state) {
        targets.order() = original;
        step(targets, value);
        benchmark::DoNotOptimize(targets.order().data());
    }
    // Without this, a later benchmark would start from a filtered or sorted list.
    targets.order() = original;
    // Reports the size before the step, not what a filter left.
    state.counters["targets"] = double(original.size());
}

void BM_FilterDownAndWarnings(benchmark::State& state) {
    runOnFreshOrder(state, FilterTargets, 6);
}
void BM_SortByLabel(benchmark::State& state) {
    runOnFreshOrder(state, SortTargets, 0);
}
void BM_SortByStatus(benchmark::State& state) {
    runOnFreshOrder(state, SortTargets, 1);
}

} // namespace

// The arguments are rows, not targets: 1,000,000 rows make 100,000 targets.
BENCHMARK(BM_BaselineByteScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineGetlineSplit)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTargets)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTargetsCheckEachLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTargetsNoCheck)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTargetsByRecords)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// UseManualTime belongs with SetIterationTime in the benchmark; without it the scan would count
// towards the reported time.
BENCHMARK(BM_ReadTargetsBesideByteScan)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();
// The step benchmarks take no size, because pollTargets fixes it at 100,000 rows.
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDownAndWarnings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByStatus)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
