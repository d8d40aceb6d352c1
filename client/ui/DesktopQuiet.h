#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace quenwick::platform {

// One way the desktop tells that it is in Do Not Disturb. The answer is kept from the last reading
// and follows the source's change signal; a source that is not there counts as not quiet.
class QuietSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString name() const = 0;
    bool quiet() const { return quiet_; }
    // Asks again without waiting; changed() follows when the answer differs.
    virtual void refresh() = 0;

signals:
    void changed();

protected:
    void setQuiet(bool on);

private:
    bool quiet_ = false;
};

// The desktop's quiet mode from every source this platform has: quiet when any one says so.
class DesktopQuiet : public QObject {
    Q_OBJECT
public:
    // With the platform's own sources; they are read at once (without waiting) and followed.
    explicit DesktopQuiet(QObject* parent = nullptr);
    // With these sources only.
    DesktopQuiet(std::vector<std::unique_ptr<QuietSource>> sources, QObject* parent = nullptr);
    ~DesktopQuiet() override;

    // As last read or signalled; each call also reads the sources again for the next one.
    bool isQuiet();
    // The sources that say quiet now.
    QStringList quietSources() const;

signals:
    void changed();

private:
    void adopt(std::vector<std::unique_ptr<QuietSource>> sources);
    std::vector<std::unique_ptr<QuietSource>> sources_;
};

// This platform's sources.
std::vector<std::unique_ptr<QuietSource>> desktopQuietSources();

} // namespace quenwick::platform
