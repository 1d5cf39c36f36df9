#pragma once

#include "settings/settingskeys.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// corvane.ini beside config.cfg: every setting newer than config.cfg's six
// lines, which stay exactly as they are because other copies of the program read
// them. INI format through QSettings; a key without a group ("KeepDays") lies in
// the [General] section. Read at start-up (and again when the run without a
// window is told to reload), written at close and when the user applies a change
// in the window, through the same careful writer as config.cfg, with the comments
// written by hand kept. Every key is one of Settings::Keys.
namespace Settings {

class IniSettings
{
public:
    explicit IniSettings(QString path);

    // Reads the file afresh, forgetting what was held before; a missing file
    // leaves every value at its default. Throws Util::Error when the file exists
    // but cannot be read as a regular file (the values are then all defaults).
    void load();

    // The value as the file holds it (text), or the key's default.
    QVariant value(const Key &key) const;
    // As text. QSettings reads an unquoted value with commas as a list; it is
    // joined back with commas, as it was written.
    QString text(const Key &key) const;
    // "true" or "1", "false" or "0", in any case and with blanks around;
    // anything else gives the default.
    bool flag(const Key &key) const;
    // A whole number of 0 or more written in decimal digits, blanks around
    // allowed: nothing for anything else (a sign, a unit, a fraction, a
    // hexadecimal number, more than 2147483647). The key's default when the
    // file does not hold the key or leaves it empty.
    std::optional<qint32> count(const Key &key) const;

    // What a change is: a setting the user chose, or a memo the program keeps
    // for convenience (where a window stood), which is no reason to refuse to
    // close when it cannot be written.
    enum class Change
    {
        Setting,
        Memo,
    };

    // A value equal to the key's default is stored only when the file already
    // holds the key, so defaults alone never create the file.
    void setValue(const Key &key, const QVariant &value, Change change = Change::Setting);

    // Writes every value when one has changed since load(); throws Util::Error and leaves the previous file
    // whole when that fails. When only memos changed, a failure is let go.
    void save() const;

    QString path() const;

private:
    QString m_path;
    QVariantMap m_values;
    QByteArray m_loadedText; // for the comments written by hand
    bool m_changed = false;
    bool m_memoChanged = false;

    QVariantMap valuesOf(const QByteArray &text) const;
    void write() const;
};

} // namespace Settings
