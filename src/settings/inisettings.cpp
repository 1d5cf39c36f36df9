#include "settings/inisettings.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "settings/inicomments.h"
#include "settings/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>

namespace Settings {

IniSettings::IniSettings(QString path) : m_path(std::move(path)) {}

void IniSettings::load()
{
    m_values.clear();
    m_loadedText.clear();
    m_changed = false;
    m_memoChanged = false;
    const QFileInfo file(m_path);
    if (!file.exists())
        return;
    // QSettings would block on a FIFO and read a device without end.
    Util::checkRegularFile(m_path, Util::SettingsFileLimit);
    m_loadedText = Util::readRegularFile(m_path, Util::SettingsFileLimit);
    m_values = valuesOf(m_loadedText);
}

// QSettings keeps each file it has read in a cache of its own and takes the
// file for unchanged while its size and time stamp are: a rewrite of the same
// size within one tick of the file system's clock (a script's edit and the
// reload right after it) would give the old values. The text just read, in a
// file under a name never read before, is always parsed afresh.
QVariantMap IniSettings::valuesOf(const QByteArray &text) const
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Util::cannotOpenFile(m_path, scratch.errorString());
    const QString scratchPath = scratch.filePath(QStringLiteral("corvane.ini"));
    QFile copy(scratchPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size() || !copy.flush())
        throw Util::cannotOpenFile(m_path, copy.errorString());
    copy.close();
    const QSettings settings(scratchPath, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Util::cannotOpenFile(m_path, QStringLiteral("Not a valid settings file."));
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

QVariant IniSettings::value(const Key &key) const
{
    return m_values.value(key.name, key.defaultValue);
}

QString IniSettings::text(const Key &key) const
{
    const QVariant held = value(key);
    return held.typeId() == QMetaType::QStringList ? held.toStringList().join(QLatin1Char(','))
                                                   : held.toString();
}

bool IniSettings::flag(const Key &key) const
{
    const QString held = text(key).trimmed().toLower();
    if (held == QLatin1String("true") || held == QLatin1String("1"))
        return true;
    if (held == QLatin1String("false") || held == QLatin1String("0"))
        return false;
    return key.defaultValue.toBool();
}

std::optional<qint32> IniSettings::count(const Key &key) const
{
    const QString held = text(key).trimmed();
    if (held.isEmpty())
        return key.defaultValue.toInt();
    const bool digitsOnly = !held.isEmpty() && std::all_of(held.cbegin(), held.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const qint32 number = held.toInt(&ok);
    if (!digitsOnly || !ok)
        return std::nullopt;
    return number;
}

// Values read back from the file are text, so they are compared as text.
void IniSettings::setValue(const Key &key, const QVariant &value, Change change)
{
    if (!m_values.contains(key.name) && value.toString() == key.defaultValue.toString())
        return;
    if (m_values.contains(key.name) && m_values.value(key.name).toString() == value.toString())
        return;
    m_values.insert(key.name, value);
    (change == Change::Setting ? m_changed : m_memoChanged) = true;
}

// QSettings composes the INI text in a scratch file; the careful writer then
// puts it in place.
void IniSettings::save() const
{
    // Unchanged settings are not written: a program directory that cannot take a
    // new file (read-only, config.cfg rewritten in place) still closes.
    if (m_changed) {
        write();
    } else if (m_memoChanged) {
        try {
            write();
        } catch (const Util::Error &) {
            // A window's place that cannot be kept opens at its design size next time.
        }
    }
}

void IniSettings::write() const
{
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
    QByteArray text = composed.isOpen() ? composed.readAll() : QByteArray();
    // Corvane's files end their lines with CR LF; QSettings ends them with LF
    // alone here, and escapes any line feed inside a value.
    if (!text.contains("\r\n"))
        text.replace('\n', "\r\n");
    writeConfigFile(m_path, keepComments(m_loadedText, text));
}

QString IniSettings::path() const
{
    return m_path;
}

} // namespace Settings
