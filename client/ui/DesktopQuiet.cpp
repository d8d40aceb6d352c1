/*
 * Merges the kept answers of several quiet sources into one, quiet when at least one says so, and
 * passes their change signals on. A question is answered from the last readings and starts new
 * ones, so a fresh result serves a later call.
 */
#include "client/ui/DesktopQuiet.h"

#include <QStringList>

namespace quenwick::platform {

void QuietSource::setQuiet(bool on) {
    // Stored before changed() goes out, so a listener calling quiet() reads the new value; an
    // equal value emits nothing.
    if (std::exchange(quiet_, on) != on)
        emit changed();
}

DesktopQuiet::DesktopQuiet(QObject* parent) : QObject(parent) {
    adopt(desktopQuietSources());
}

DesktopQuiet::DesktopQuiet(std::vector<std::unique_ptr<QuietSource>> sources, QObject* parent)
    : QObject(parent) {
    adopt(std::move(sources));
}

DesktopQuiet::~DesktopQuiet() = default;

void DesktopQuiet::adopt(std::vector<std::unique_ptr<QuietSource>> sources) {
    sources_ = std::move(sources);
    for (const auto& s : sources_) {
        connect(s.get(), &QuietSource::changed, this, &DesktopQuiet::changed);
        s->refresh();
    }
}

bool DesktopQuiet::isQuiet() {
    bool quiet = false;
    for (const auto& s : sources_) {
        // Read before refresh(), so this call gives the kept answer; without an early exit, each
        // source is asked again even once one is quiet.
        quiet = quiet || s->quiet();
        s->refresh();
    }
    return quiet;
}

QStringList DesktopQuiet::quietSources() const {
    QStringList names;
    for (const auto& s : sources_)
        if (s->quiet())
            names << s->name();
    return names;
}

} // namespace quenwick::platform
