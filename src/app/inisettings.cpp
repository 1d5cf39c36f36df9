#include "app/inisettings.h"

#include "app/settingsfile.h"
#include "common/error.h"
#include "common/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace App {

IniSettings::IniSettings(QString path) : m_path(std::move(path)) {}

void IniSettings::load()
{
    const QFileInfo file(m_path);
    if (!file.exists())
        return;
    // QSettings would block on a FIFO and read a device without end.
    Util::checkRegularFile(m_path, Util::SettingsFileLimit);
    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Util::cannotOpenFile(m_path, QStringLiteral("Not a valid settings file."));
    for (const QString &key : settings.allKeys())
        m_values.insert(key, settings.value(key));
}

QVariant IniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    return m_values.value(key, defaultValue);
}

void IniSettings::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

// QSettings composes the INI text in a scratch file; the careful writer then
// puts it in place.
void IniSettings::save() const
{
    // Nothing set and nothing stored: no file to write.
    if (m_values.isEmpty() && !QFileInfo::exists(m_path))
        return;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Util::cannotCreateFile(m_path, scratch.errorString());
    const QString scratchPath = scratch.filePath(QStringLiteral("corvane.ini"));
    {
        QSettings settings(scratchPath, QSettings::IniFormat);
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw Util::cannotCreateFile(m_path, QStringLiteral("The settings could not be composed."));
    }
    // With no values QSettings writes no file at all.
    QFile composed(scratchPath);
    if (composed.exists() && !composed.open(QIODevice::ReadOnly))
        throw Util::cannotCreateFile(m_path, composed.errorString());
    writeConfigFile(m_path, composed.isOpen() ? composed.readAll() : QByteArray());
}

QString IniSettings::path() const
{
    return m_path;
}

} // namespace App
