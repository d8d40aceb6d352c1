#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Real archives, real signatures and real folders for the updater's core tests.
namespace fixtures {

// The 7-Zip command of this system ("7zz" on Debian 12, "7z" elsewhere); empty when missing.
QString sevenZip();

// Runs a program in a folder; returns false (and says why in the test log) when it fails.
bool run(const QString& program, const QStringList& args, const QString& folder);

// Writes each path (relative, '/'-separated) with its bytes, making folders on the way.
void writeFiles(const QString& root, const QMap<QString, QByteArray>& files);

// Everything below a folder, links not followed: relative path -> kind, mode bits and SHA-256.
QMap<QString, QString> snapshot(const QString& root);

QByteArray readFile(const QString& path);

} // namespace fixtures
