#include "tray/imagelist.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <optional>

// The pictures are compiled into this static library; a reference to their
// initialiser keeps the linker from dropping them. Q_INIT_RESOURCE must stand
// outside any namespace.
static void initPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace Tray {

namespace {

// Decoded by Qt's own PNG reader alone: QIcon::addFile, and QImageReader with
// its format detection on, ask every image format plugin whether it knows the
// data first, which loads them all (and libjpeg) while the window opens.
QPixmap pngPicture(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon picture(const QString &name)
{
    QIcon icon;
    icon.addPixmap(pngPicture(QStringLiteral(":/corvane/%1-16.png").arg(name)));
    icon.addPixmap(pngPicture(QStringLiteral(":/corvane/%1-32.png").arg(name)));
    return icon;
}

// A picture that decodes its PNG files when it is first drawn or measured, not
// when the list is made: at start-up only the window icon is drawn, and the
// offline picture may never be.
class LazyPictureEngine : public QIconEngine
{
public:
    explicit LazyPictureEngine(const QString &name) : m_name(name) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("CorvaneLazyPicture"); }
    QIconEngine *clone() const override { return new LazyPictureEngine(*this); }
    bool isNull() override { return false; }

private:
    const QIcon &loaded()
    {
        if (!m_icon)
            m_icon = picture(m_name);
        return *m_icon;
    }

    QString m_name;
    std::optional<QIcon> m_icon;
};

} // namespace

QList<QIcon> ImageList1()
{
    initPictures();
    return {QIcon(new LazyPictureEngine(QStringLiteral("online"))),
            QIcon(new LazyPictureEngine(QStringLiteral("offline")))};
}

} // namespace Tray
