#include "common/error.h"

namespace Util {

Error::Error(const QString &message) : std::runtime_error(message.toStdString()) {}

QString Error::message() const
{
    return QString::fromStdString(what());
}

QString currentExceptionMessage()
{
    try {
        throw;
    } catch (const Error &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

Error cannotCreateFile(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
}

Error cannotOpenFile(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

} // namespace Util
