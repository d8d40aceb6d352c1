#include "client/ui/Autostart.h"
#include "common/Error.h"

#include <QDir>
#include <cwchar>
#include <string>
#include <windows.h>

// The current user's Run key: a string value named after the program holds its path.
namespace quenwick::platform {

namespace {

constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run key opened for full access in the 64-bit view, never created; closed on every way out.
class RunKey {
public:
    RunKey() {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key_) !=
            ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RunKey() {
        if (key_)
            RegCloseKey(key_);
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::wstring wide(const QString& s) {
    return s.toStdWString();
}

// The value as a string; empty when it does not exist. A value of another type is an error.
QString readString(const RunKey& key, const QString& name) {
    const std::wstring valueName = wide(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw Error(QStringLiteral("Invalid data type for '%1'").arg(name));
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return {};
    data.resize(wcsnlen(data.c_str(), size / sizeof(wchar_t)));
    return QString::fromStdWString(data);
}

} // namespace

QString registeredProgram(const QString& name) {
    const RunKey key;
    if (!key)
        return {};
    const QString value = readString(key, name).trimmed();
    // A quoted path ends at its closing quote; an unquoted one is the whole value, as written.
    if (value.startsWith(u'"')) {
        const qsizetype end = value.indexOf(u'"', 1);
        return end < 0 ? QString() : value.mid(1, end - 1);
    }
    return value;
}

bool isSameProgram(const QString& registered, const QString& program) {
    if (registered.isEmpty() || program.isEmpty())
        return false;
    return QDir::cleanPath(QDir::fromNativeSeparators(registered))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(program)), Qt::CaseInsensitive) == 0;
}

void writeRunValue(const AutostartEntry& entry) {
    const RunKey key;
    if (!key)
        return;
    // The path without quotes or arguments, as the Run key holds it.
    const std::wstring data = wide(QDir::toNativeSeparators(entry.program));
    const std::wstring valueName = wide(entry.name);
    if (RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw Error(QStringLiteral("Failed to set data for '%1'").arg(entry.name));
}

void deleteRunValue(const QString& name) {
    const RunKey key;
    if (key)
        RegDeleteValueW(key.get(), wide(name).c_str());
}

} // namespace quenwick::platform
