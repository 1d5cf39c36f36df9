#include "window/earliertoday.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "syslog/dailylogs.h"

#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Window {

namespace {

// Reads the first `bytes` of the regular file at `path`, a block at a time,
// handing each block to `take`; throws Util::Error when it cannot.
template <typename Take> void readBlocks(const QString &path, qint64 bytes, Take &&take)
{
    const int fd = Util::openRegularFile(path, O_RDONLY);
    QByteArray block(qint64(1) << 20, Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t got = ::read(fd, block.data(), size_t(qMin<qint64>(block.size(), bytes - done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            ::close(fd);
            if (got == 0)
                return; // shortened since: what is left is all there is
            throw Util::Error(
                QStringLiteral("Cannot read file \"%1\". %2").arg(path, Util::systemErrorText(error)));
        }
        take(QByteArrayView(block.constData(), got));
        done += got;
    }
    ::close(fd);
}

} // namespace

EarlierToday::EarlierToday(QString path, QObject *parent) : QObject(parent), m_path(std::move(path))
{
    const QFileInfo file(m_path);
    if (file.isFile())
        m_bytes = file.size();
}

EarlierToday::~EarlierToday()
{
    if (m_counter)
        m_counter->wait();
}

void EarlierToday::count()
{
    if (m_counter)
        return; // counted once
    if (m_bytes == 0) {
        Q_EMIT counted(0);
        return;
    }
    m_counter.reset(QThread::create([this, path = m_path, bytes = m_bytes] {
        qint64 lines = 0;
        char last = '\n';
        try {
            readBlocks(path, bytes, [&](QByteArrayView block) {
                lines += block.count('\n');
                last = block.back();
            });
        } catch (const Util::Error &) {
            // A file that cannot be read offers nothing; loading it would say why.
        }
        if (last != '\n')
            ++lines; // a last line without its end
        QMetaObject::invokeMethod(
            this, [this, lines] { Q_EMIT counted(lines); }, Qt::QueuedConnection);
    }));
    m_counter->setObjectName(QStringLiteral("corvane-earlier"));
    m_counter->start(QThread::LowPriority);
}

std::function<QList<QByteArray>()> EarlierToday::reading() const
{
    return [path = m_path, bytes = m_bytes] {
        QByteArray content;
        content.reserve(bytes);
        readBlocks(path, bytes, [&content](QByteArrayView block) { content.append(block); });
        return Syslog::splitLogLines(content);
    };
}

QString EarlierToday::noticeText(qint64 lines)
{
    return QStringLiteral("Earlier today: %1 %2 \u2014 show")
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(lines),
             lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

} // namespace Window
