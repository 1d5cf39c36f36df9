#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// corvane.ini beside config.cfg: every setting newer than config.cfg's six
// lines, which stay exactly as they are because other copies of the program read
// them. INI format through QSettings; a key without a group ("KeepDays") lies in
// the [General] section. Read once at start-up, written once at close, through
// the same careful writer as config.cfg.
namespace Settings {

class IniSettings
{
public:
    explicit IniSettings(QString path);

    // Reads the file; a missing file leaves every value at its default. Throws
    // Util::Error when the file exists but cannot be read as a regular file.
    void load();

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    // As above, but a value equal to its default is stored only when the file
    // already holds the key, so defaults alone never create the file.
    void setValue(const QString &key, const QVariant &value, const QVariant &defaultValue);

    // Writes every value when one has changed since load(); throws Util::Error and leaves the previous file
    // whole when that fails.
    void save() const;

    QString path() const;

private:
    QString m_path;
    QVariantMap m_values;
    bool m_changed = false;
};

} // namespace Settings
