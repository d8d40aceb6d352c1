// Rewrites one key of an INI file back and forth until it is killed.
#include "IniFile.h"

#include <QByteArray>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ini_rewriter FILE\n");
        return 2;
    }
    quenwick::IniFile ini(QString::fromLocal8Bit(argv[1]));
    const QByteArray a(1500, 'a');
    const QByteArray b(1800, 'b');
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    for (unsigned i = 0;; ++i)
        ini.writeString("Alerts", "Payload", (i % 2) ? a : b);
}
