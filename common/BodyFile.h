#pragma once

#include <QString>
#include <QtGlobal>

class QProcess;

namespace quenwick::platform {

// The file a download's helper writes the body into: new and owner-only from its creation, beside
// the target, open in this process only. The helper gets the open file, never a path. Unless it
// replaced the target, it is removed when this goes.
class BodyFile {
public:
    // Creates the file beside target; see isOpen().
    explicit BodyFile(const QString& target);
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool isOpen() const;
    // The system's reason of the last failure.
    QString errorString() const { return error_; }

    // The child started by `process` inherits the file (and no other of ours); it knows it by
    // `handle()`. Where the system allows it, the child ends when this process does.
    void handTo(QProcess& process) const;
    QByteArray handle() const;

    // -1 when unknown.
    qint64 size() const;
    // Closes the file and puts it in the target's place in one step; an old file there is only
    // replaced once the new one is on disk.
    bool replaceTarget();

private:
    QString target_;
    QString path_;
    QString error_;
    qintptr handle_ = -1;
};

// Removes the body files that killed downloads of `target` left beside it: this user's regular,
// owner-only files named as a BodyFile of `target` is.
void removeBodyFileLeftovers(const QString& target);

} // namespace quenwick::platform
