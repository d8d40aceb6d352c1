/*
 * Turns the text of a delete list into the files it may remove. splitLines cuts the text,
 * deleteTargets resolves each line against the program folder and drops what must not go, and
 * applyDeleteList removes the rest. Because the choice is separate from the removal, a caller can
 * learn the targets first and delete them in its own way.
 */
#include "updater/core/DeleteList.h"

#include "common/Paths.h"
#include "updater/core/FileKinds.h"
#include "updater/core/UpdateNames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quenwick::update {

QStringList splitLines(const QByteArray& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(QString::fromUtf8(text.sliced(start, i - start)));
            // CR LF is stepped over as one end, so "a\r\nb" gives two lines and no empty one
            // between them.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(QString::fromUtf8(text.sliced(start)));
    return lines;
}

QStringList deleteTargets(const QString& programFolder, const QStringList& lines) {
    QStringList targets;
    const QString folder = QFileInfo(programFolder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist, and then no line can name a
    // target.
    if (folder.isEmpty())
        return targets;
    const QString staging = folder + u'/' + QLatin1String(stagingFolderName);
    const QString backup = folder + u'/' + QLatin1String(backupFolderName);
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const QFileInfo named(combinePath(folder, line));
        // The folder that holds the file, with every link on the way resolved; the file's own name
        // stays as written so that a link is deleted, never what it points to.
        const QString parent = QFileInfo(named.path()).canonicalFilePath();
        const QString name = named.fileName();
        if (parent.isEmpty() || name.isEmpty() || name == u"." || name == u"..")
            continue;
        const QString target = parent + u'/' + name;
        if (!isWithin(target, folder) || target == folder || isWithin(target, staging) ||
            isWithin(target, backup))
            continue;
        const FileKind kind = kindOf(target);
        if (kind == FileKind::Link) {
            const QString pointsTo = QFileInfo(target).canonicalFilePath();
            // A link qualifies only when it leads to an existing regular file inside the folder; a
            // dangling link is left alone.
            if (pointsTo.isEmpty() || !isWithin(pointsTo, folder) || !QFileInfo(pointsTo).isFile())
                continue;
        } else if (kind != FileKind::File) {
            continue;
        }
        // Two spellings such as "a.txt" and "x/../a.txt" can end at one target.
        if (!targets.contains(target))
            targets.push_back(target);
    }
    return targets;
}

QStringList applyDeleteList(const QString& programFolder, const QStringList& lines) {
    QStringList deleted;
    for (const QString& target : deleteTargets(programFolder, lines)) {
        if (QFile::remove(target))
            deleted.push_back(target);
    }
    return deleted;
}

} // namespace quenwick::update
