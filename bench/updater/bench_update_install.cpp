// Installs one release archive with StagedInstall and unpacks it with `7z x`, each in a child
// process of its own, and prints wall time and peak memory (maxrss) of both.
//
//   bench_update_install [rounds]          the comparison (3 rounds by default)
//   bench_update_install --install A DIR   one install of archive A into folder DIR (the child)

#include "updater/core/UpdateCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Handed to posix_spawn so that the children run with this process's environment.
extern char** environ;

namespace {

// What one child cost: wall time from spawn to exit, and its peak resident memory in the KiB that
// Linux reports.
struct Run {
    double seconds = 0;
    long maxRssKiB = 0;
};

// Runs a command to its end and measures it. The first element must be a path, since posix_spawn
// does not search PATH. A child that cannot start, dies from a signal or exits with a nonzero code
// ends the whole benchmark.
Run runChild(const QStringList& command) {
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(QFile::encodeName(a));
    // These pointers lead into the buffers of `args`, so `args` must be complete before this loop
    // and stay alive until the spawn.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    // The argument array must end in a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the child's standard output so it cannot mix with the results; its error output
    // still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, mixing the two programs.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", argv[0]);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, usage.ru_maxrss};
}

// 2,000 files of 1 to 30 KB in 40 folders, about 30 MB: text-like parts and random parts, so
// that the archive is neither trivial nor incompressible.
qint64 makeRelease(const QString& root) {
    qint64 total = 0;
    // A fixed seed, so each run packs the same contents.
    QRandomGenerator gen(42);
    const QByteArray words = "status target location warning down recovered interval settings ";
    for (int i = 0; i < 2000; ++i) {
        // Each folder gets 50 files; file 41, for example, goes to part1.
        const QString folder = root + QStringLiteral("/part%1").arg(i % 40);
        QDir().mkpath(folder);
        // The bound is exclusive, so sizes run from 1,024 to 30,719 bytes.
        const qsizetype size = 1024 + gen.bounded(29 * 1024);
        QByteArray data;
        data.reserve(size);
        while (data.size() < size) {
            // Both branches are equally likely but add 64 random bytes or 16 bytes of text, so
            // about four fifths of the data is random.
            if (gen.bounded(2) == 0) {
                for (int k = 0; k < 64; ++k)
                    data += static_cast<char>(gen.bounded(256));
            } else {
                // The start stays more than 16 bytes short of the end, so mid returns a full 16
                // bytes.
                data += words.mid(gen.bounded(static_cast<int>(words.size()) - 16), 16);
            }
        }
        // The last piece can overshoot by up to 63 bytes.
        data.truncate(size);
        QFile f(folder + QStringLiteral("/file%1.bin").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the release");
        total += size;
    }
    return total;
}

// Needs at least one value. An even count takes the upper middle one: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child's side of the comparison. Exit code 0 is reached only after extract and commit
    // have both returned; an archive that does not open gives 2, which runChild treats as a
    // failure.
    if (args.size() == 4 && args[1] == u"--install") {
        QFile archive(args[2]);
        if (!archive.open(QIODevice::ReadOnly))
            return 2;
        quenwick::update::StagedInstall install(args[3]);
        install.extract(archive);
        install.commit();
        return 0;
    }
    // Text that is not a number converts to 0 and is raised to 1, so the medians have at least one
    // value.
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty()
                                 ? QStandardPaths::findExecutable(QStringLiteral("7z"))
                                 : QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (sevenZip.isEmpty())
        qFatal("7-Zip is not installed");

    QTemporaryDir work;
    const QString release = work.filePath(QStringLiteral("release"));
    const qint64 unpacked = makeRelease(release);
    const QString archive = work.filePath(QStringLiteral("update.7z"));
    // The child inherits this folder, so packing "." stores names relative to the release instead
    // of the temporary path.
    QDir::setCurrent(release);
    runChild({sevenZip, QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-bsp0"), archive,
              QStringLiteral(".")});
    std::printf("archive: 2000 files, %.1f MB unpacked, %.1f MB packed\n", unpacked / 1e6,
                static_cast<double>(QFileInfo(archive).size()) / 1e6);

    std::vector<double> sevenTimes, installTimes;
    long sevenRss = 0, installRss = 0;
    for (int r = 0; r < rounds; ++r) {
        const QString a = work.filePath(QStringLiteral("x%1").arg(r));
        const QString b = work.filePath(QStringLiteral("i%1").arg(r));
        QDir().mkpath(a);
        QDir().mkpath(b);
        // 7-Zip wants the output folder joined to `-o` without a space; `-y` answers its prompts.
        const Run seven = runChild({sevenZip, QStringLiteral("x"), QStringLiteral("-y"),
                                    QStringLiteral("-bsp0"), QStringLiteral("-o") + a, archive});
        // Starts this same program as the child, so the memory spent on making the release is not
        // charged to the install.
        const Run mine = runChild({app.applicationFilePath(), QStringLiteral("--install"), archive, b});
        sevenTimes.push_back(seven.seconds);
        installTimes.push_back(mine.seconds);
        sevenRss = std::max(sevenRss, seven.maxRssKiB);
        installRss = std::max(installRss, mine.maxRssKiB);
        // Removal falls between the timed children and keeps the disk use of many rounds down.
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
    }
    const double s = median(sevenTimes), m = median(installTimes);
    std::printf("7z x          median %.3f s   peak %.1f MB\n", s, sevenRss / 1024.0);
    std::printf("StagedInstall median %.3f s   peak %.1f MB\n", m, installRss / 1024.0);
    // Above 1 the install is slower: 1.5 s against 1.0 s prints 1.50.
    std::printf("ratio %.2f (%d rounds)\n", m / s, rounds);
    return 0;
}
