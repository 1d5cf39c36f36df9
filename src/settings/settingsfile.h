#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The files beside the program that hold or feed the settings: config.cfg (six
// lines, read at start-up and written at close), proxy.txt and MY_IP.txt (read
// at start-up only, never written).
namespace Settings {

// The six values of config.cfg, in file order.
struct SavedSettings
{
    QByteArray defaultPort;  // Edit1
    bool saveSyslog = false; // CheckBox1
    bool viewHint = false;   // CheckBox2
    QByteArray checkSite;    // Edit2
    QByteArray interval;     // Edit3
    bool askMyIp = false;    // CheckBox3
};

// A check box is ticked exactly when its line, ASCII letters upper-cased, is "TRUE".
bool isTrueText(const QByteArray &line);

// The six lines of config.cfg, each ended by CR LF; boxes as "true"/"false".
QByteArray configFileContent(const SavedSettings &settings);

// Writes a settings file (config.cfg, corvane.ini) through a scratch file
// renamed over the old one, so a failed write leaves the previous settings
// whole. A symbolic link stays and its target is written; anything but a
// regular file is refused. Where no rename can work (a read-only directory, a
// file of another user) but the file itself is writable, it is written in
// place. Throws Util::Error.
void writeConfigFile(const QString &path, const QByteArray &content);

// MY_IP.txt: every line, empty ones included. Empty when the file does not exist.
QList<QByteArray> readCheckSiteList(const QString &path);

} // namespace Settings
