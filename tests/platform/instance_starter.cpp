// Decides whether it is the one instance of NAME, as the program does at its start. The holder
// prints "holder", takes hand-overs until its input closes and then prints "shown <count>"; any
// other start hands over, prints "handed" and ends. Without a private place for the lock it prints
// "unguarded" and ends.
#include "client/core/ProgramMutex.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: instance_starter NAME\n");
        return 2;
    }
    quenwick::ProgramMutexes::Claim how{};
    auto mutexes = quenwick::ProgramMutexes::claim(QString::fromLocal8Bit(argv[1]), 20000, &how);
    if (!mutexes) {
        std::printf(how == quenwick::ProgramMutexes::Claim::HandedOver ? "handed\n" : "not answering\n");
        return 0;
    }
    if (how == quenwick::ProgramMutexes::Claim::Unguarded) {
        std::printf("unguarded\n");
        return 3;
    }
    int shown = 0;
    QObject::connect(mutexes.get(), &quenwick::ProgramMutexes::showRequested, [&] { ++shown; });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    std::printf("holder\n");
    std::fflush(stdout);
    QCoreApplication::exec();
    std::printf("shown %d\n", shown);
    return 0;
}
