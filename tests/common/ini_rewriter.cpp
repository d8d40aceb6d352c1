// Rewrites many keys of an INI file in one batch, back and forth, until it is killed.
// usage: ini_rewriter FILE KEYS [UID]: key i is "Key<i>" in section "S<i % 3>"; every value of one
// batch is 1500 times 'a' or 1800 times 'b', in turn. With UID it runs as that user. It prints
// "failed" after the first save that failed and "saved" after the first that succeeded.
#include "common/Error.h"
#include "common/IniFile.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ini_rewriter FILE KEYS [UID]\n");
        return 2;
    }
    if (argc == 4) {
        const auto uid = static_cast<uid_t>(std::atoi(argv[3]));
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            return 3;
    }
    quenwick::IniFile ini(QString::fromLocal8Bit(argv[1]));
    const int keys = std::atoi(argv[2]);
    const QByteArray a(1500, 'a');
    const QByteArray b(1800, 'b');
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    bool failed = false, saved = false;
    for (unsigned i = 0;; ++i) {
        try {
            quenwick::IniFile::Batch batch(ini);
            for (int k = 0; k < keys; ++k)
                ini.writeString("S" + QByteArray::number(k % 3), "Key" + QByteArray::number(k),
                                (i % 2) ? b : a);
            batch.commit();
            if (!saved) {
                saved = true;
                std::fprintf(stdout, "saved\n");
                std::fflush(stdout);
            }
        } catch (const quenwick::Error&) {
            if (!failed) {
                failed = true;
                std::fprintf(stdout, "failed\n");
                std::fflush(stdout);
            }
        }
    }
}
