// Rewrites many keys of an INI file in one batch, back and forth, until it is killed.
// usage: ini_rewriter FILE KEYS: key i is "Key<i>" in section "S<i % 3>"; every value of one
// batch is 1500 times 'a' or 1800 times 'b', in turn.
#include "IniFile.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ini_rewriter FILE KEYS\n");
        return 2;
    }
    quenwick::IniFile ini(QString::fromLocal8Bit(argv[1]));
    const int keys = std::atoi(argv[2]);
    const QByteArray a(1500, 'a');
    const QByteArray b(1800, 'b');
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    for (unsigned i = 0;; ++i) {
        quenwick::IniFile::Batch batch(ini);
        for (int k = 0; k < keys; ++k)
            ini.writeString("S" + QByteArray::number(k % 3), "Key" + QByteArray::number(k), (i % 2) ? b : a);
        batch.commit();
    }
}
