#pragma once

#include <QString>
#include <stdexcept>

// An error that ends the running action, with its message for the reader (an empty message: it
// was already shown). The one error the viewer's layers throw; the window shows it.
class UserError : public std::runtime_error
{
public:
    explicit UserError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};
