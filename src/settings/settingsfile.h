#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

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

// config.cfg as it stands: a line beyond the end of the file reads as empty
// text, so a short file unticks the boxes it leaves out. Nothing when the file
// does not exist; throws Util::Error when it exists but cannot be read. How an
// empty check-site or interval line is applied is the reader's business.
std::optional<SavedSettings> readConfigFile(const QString &path);

// The six lines of config.cfg, each ended by CR LF; boxes as "true"/"false".
QByteArray configFileContent(const SavedSettings &settings);

// Writes a settings file (config.cfg, corvane.ini) through a scratch file
// renamed over the old one, so a failed write leaves the previous settings
// whole. A symbolic link stays and its target is written; anything but a
// regular file is refused. Where no rename can work (a read-only directory, a
// file of another user) but the file itself is writable, it is written in
// place. Throws Util::Error.
void writeConfigFile(const QString &path, const QByteArray &content);

// proxy.txt: the proxy host on line 1 (empty: none) and its port on line 2,
// as text: the host is taken before the port is read as a whole number, so a
// bad port still leaves the host set.
struct ProxyLines
{
    QByteArray host;
    QByteArray port;
};

// Nothing when the file does not exist; throws Util::Error when it cannot be read.
std::optional<ProxyLines> readProxyFile(const QString &path);

// MY_IP.txt: every line, empty ones included. Empty when the file does not exist.
QList<QByteArray> readCheckSiteList(const QString &path);

} // namespace Settings
