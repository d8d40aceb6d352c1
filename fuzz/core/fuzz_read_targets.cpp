// ReadTargets on arbitrary bytes, compared with the record-by-record reading through
// TznlCsvParser: same result, same targets, same error. The first byte picks the size of the
// pieces the fast reader reads, so piece edges fall anywhere in the lines.
#include "client/core/StatusRequest.h"
#include "client/core/TargetList.h"
#include "common/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What one reader produced, flattened to text, so that comparing two readers is comparing strings.
struct Outcome {
    std::string result;
    std::string targets;
    bool operator==(const Outcome&) const = default;
};

// An Error becomes part of the result, so a different message counts as a difference. Targets
// added before the error are listed too, and the readers must agree on them as well.
template <class Read> Outcome run(Read&& read) {
    quenwick::Targets targets;
    Outcome out;
    try {
        out.result = read(targets) ? "true" : "false";
    } catch (const quenwick::Error& e) {
        out.result = std::string("error: ") + e.what();
    }
    for (const quenwick::TTarget* t : targets) {
        // The control bytes mark where parts end: the lines "a" and "b" give a different text than
        // one line "ab".
        out.targets += std::to_string(t->Id) + '\x01' + std::string(t->Label) + '\x01';
        for (const std::string_view line : t->Lines)
            out.targets += std::string(line) + '\x02';
        out.targets += '\x03';
        assert(!t->Lines.empty());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once for the process; each input overwrites the same file.
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("rec.dat"));
    if (size == 0)
        return 0;
    // Between 1 and 64, never 0: a first byte of 63 gives 64, and 64 gives 1.
    const std::size_t piece = 1 + data[0] % 64;
    {
        // The block closes the file, which flushes it before the readers open it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1))
            std::abort();
    }
    const quenwick::ResponseLineCheck check = [](std::string_view line) {
        return quenwick::CheckResponseLine(line).has_value();
    };
    const Outcome fast = run(
        [&](quenwick::Targets& t) { return quenwick::detail::readTargetsInPieces(path, t, check, piece); });
    const Outcome whole = run([&](quenwick::Targets& t) { return quenwick::ReadTargets(path, t, check); });
    const Outcome records =
        run([&](quenwick::Targets& t) { return quenwick::readTargetsByRecords(path, t, check); });
    // Both are held against the record reader, so agreement here also means that fast equals
    // whole.
    if (!(fast == records) || !(whole == records)) {
        std::fprintf(stderr, "fast: %s\nwhole: %s\nrecords: %s\n", fast.result.c_str(), whole.result.c_str(),
                     records.result.c_str());
        std::abort();
    }
    return 0;
}
