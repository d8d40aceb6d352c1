/*
 * Joins, normalises and relativises paths as text; fileExists is the one that asks about the file
 * itself. A path is cut into a root and a list of steps, worked on as a list, then put together
 * again with '/'. combinePath is the centre: extractRelativePath runs both its arguments through
 * it before comparing them, and ResolveSoundPath gives it the program folder as base.
 */
#include "common/Paths.h"

#include "common/ProgramFolder.h"

#include <QFileInfo>
#include <QStringList>

namespace quenwick {

namespace {

// Folder names compare as the file system does: a path that differs in case only is another
// folder on most systems.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity folderCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity folderCase = Qt::CaseSensitive;
#endif

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

// "C:" style drive prefix, kept so Windows paths stay absolute.
bool hasDrive(const QString& p) {
    return p.size() >= 2 && p[1] == u':' && p[0].isLetter();
}

bool isAbsolute(const QString& p) {
    return (!p.isEmpty() && isSeparator(p[0])) || hasDrive(p);
}

struct Split {
    QString root; // "/", "//", "C:/" or empty
    QStringList steps;
};

// A drive always gives a rooted path: "C:x" becomes root "C:/" and step "x". Empty steps are
// dropped, so "a//b" equals "a/b".
Split split(const QString& path) {
    Split s;
    qsizetype i = 0;
    if (hasDrive(path)) {
        s.root = path.left(2) + u'/';
        i = 2;
    }
    if (s.root.isEmpty() && path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        s.root = QStringLiteral("//");
        i = 2;
    }
    while (i < path.size() && isSeparator(path[i])) {
        if (s.root.isEmpty())
            s.root = QStringLiteral("/");
        ++i;
    }
    QString current;
    for (; i < path.size(); ++i) {
        if (isSeparator(path[i])) {
            if (!current.isEmpty())
                s.steps.push_back(current);
            current.clear();
        } else {
            current += path[i];
        }
    }
    if (!current.isEmpty())
        s.steps.push_back(current);
    return s;
}

// A ".." removes the step before it, but never an earlier "..": without a root, "../../a" keeps
// both and "a/../b" becomes "b". With a root, "/../a" becomes "/a".
QStringList resolveDots(const QStringList& steps, bool rooted) {
    QStringList out;
    for (const QString& step : steps) {
        if (step == u".")
            continue;
        if (step == u"..") {
            if (!out.isEmpty() && out.back() != u"..")
                out.pop_back();
            else if (!rooted)
                out.push_back(step);
            continue; // ".." above the root stays at the root
        }
        out.push_back(step);
    }
    return out;
}

QString join(const Split& s, bool trailingSeparator) {
    QString r = s.root + s.steps.join(u'/');
    // An empty result must stay empty: adding '/' would turn "no folder" into the file system's
    // root.
    if (trailingSeparator && !r.isEmpty() && !r.endsWith(u'/'))
        r += u'/';
    return r;
}

} // namespace

QString combinePath(const QString& folder, const QString& path) {
    const bool pathAbsolute = isAbsolute(path);
    Split s = split(pathAbsolute ? path : folder);
    if (!pathAbsolute)
        s.steps += split(path).steps;
    s.steps = resolveDots(s.steps, !s.root.isEmpty());
    // An empty path names the folder itself, which keeps its trailing separator.
    const bool folderItself = path.isEmpty() || isSeparator(path.back());
    return join(s, folderItself);
}

// Shared leading folders are dropped and each base folder left over becomes "..": from
// "/opt/q/res" to "/opt/q/snd/a.mp3" two steps are shared, giving "../snd/a.mp3".
QString extractRelativePath(const QString& baseFolder, const QString& file) {
    const Split base = split(combinePath(baseFolder, QString()));
    const Split target = split(combinePath(QString(), file));
    // Drive letters match in either case on every platform; a relative file has no root and comes
    // back as given.
    if (base.root.compare(target.root, Qt::CaseInsensitive) != 0 || target.root.isEmpty())
        return file;
    const QStringList& b = base.steps;
    const QStringList& t = target.steps;
    qsizetype common = 0;
    // The file's own name is never a shared folder.
    while (common < b.size() && common < t.size() - 1 && b[common].compare(t[common], folderCase) == 0)
        ++common;
    QStringList out;
    for (qsizetype i = common; i < b.size(); ++i)
        out.push_back(QStringLiteral(".."));
    for (qsizetype i = common; i < t.size(); ++i)
        out.push_back(t[i]);
    return out.join(u'/');
}

QString ResolveSoundPath(const QString& path) {
    return combinePath(programFolder(), path);
}

bool fileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString displayedPath(const QString& path) {
    QString p = path;
    p.replace(u'\\', u'/');
#ifdef Q_OS_WIN
    p.replace(u'/', u'\\');
#endif
    return p;
}

} // namespace quenwick
