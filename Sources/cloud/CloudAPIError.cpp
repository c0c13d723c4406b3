/*
 * Builds each kind of cloud client error with just the fields that kind uses, and turns the kind
 * into the text shown to the user. Fields a kind does not use keep their defaults, status 0 and
 * empty strings.
 */
#include "cloud/CloudAPIError.h"

CloudAPIError CloudAPIError::http(int status, QString message)
{
    CloudAPIError e(Kind::http);
    e.m_status = status;
    e.m_message = std::move(message);
    return e;
}

CloudAPIError CloudAPIError::transport(QString message)
{
    CloudAPIError e(Kind::transport);
    e.m_message = std::move(message);
    return e;
}

CloudAPIError CloudAPIError::needsVerification(QString email)
{
    CloudAPIError e(Kind::needsVerification);
    e.m_email = std::move(email);
    return e;
}

CloudAPIError CloudAPIError::notAuthenticated()
{
    return CloudAPIError(Kind::notAuthenticated);
}

CloudAPIError CloudAPIError::sessionNotStored(QString reason)
{
    CloudAPIError e(Kind::sessionNotStored);
    e.m_message = std::move(reason);
    return e;
}

QString CloudAPIError::errorDescription() const
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (m_kind) {
    case Kind::http:
    case Kind::transport:
        return m_message;
    case Kind::needsVerification:
        return QStringLiteral("Email не подтверждён. Введи код из письма.");
    case Kind::notAuthenticated:
        return QStringLiteral("Нужно войти в аккаунт ЗербКорвел");
    case Kind::sessionNotStored:
        return QStringLiteral("Не удалось сохранить вход в связке ключей: ") + m_message;
    }
    return {};
}
