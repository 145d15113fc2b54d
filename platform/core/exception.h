#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of the errors that a handler lets escape; the handler boundary shows message() in the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
