#pragma once

#include <QString>
#include <stdexcept>

namespace quenwick {

// Errors carry a message meant for the user; what() gives it in UTF-8.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace quenwick
