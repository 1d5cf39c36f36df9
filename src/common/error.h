#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program: it carries the message that the
// error box shows the user, word for word.
namespace Util {

// The program's title, which every box and report carries.
inline const QString programTitle = QStringLiteral("Corvane");

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);

    QString message() const;
};

// The message of the exception being handled: an Error's own, a standard
// exception's what(), else "Unknown error". Call only from inside a catch block.
QString currentExceptionMessage();

// "Cannot create file "<path>". <reason>", the text of a file that cannot be created.
Error cannotCreateFile(const QString &path, const QString &reason);
// "Cannot open file "<path>". <reason>", the text of a file that cannot be opened.
Error cannotOpenFile(const QString &path, const QString &reason);

} // namespace Util
