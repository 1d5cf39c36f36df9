#pragma once

#include <QString>
#include <QVariant>

// Every key of corvane.ini, with its default, in one place: the window, the
// run without a window, the README and the manual page name exactly these.
// A key without a group lies in the [General] section. The type of a key is
// the type of its default; values read back from the file are text.
namespace Settings {

struct Key
{
    QString name;
    QVariant defaultValue;
};

namespace Keys {

// [General]: who may send, where the log goes next, how long it is kept.
inline const Key AllowedSenders{QStringLiteral("AllowedSenders"), QString()};
inline const Key ForwardTo{QStringLiteral("ForwardTo"), QString()};
inline const Key ForwardFraming{QStringLiteral("ForwardFraming"), QStringLiteral("octet")};
inline const Key ForwardFormat{QStringLiteral("ForwardFormat"), QStringLiteral("raw")};
inline const Key ForwardCa{QStringLiteral("ForwardCa"), QString()};
inline const Key ForwardQueueMiB{QStringLiteral("ForwardQueueMiB"), 256};
inline const Key KeepDays{QStringLiteral("KeepDays"), 0};

// [General]: the port-scan rule and its alert.
inline const Key AlertOnPortScans{QStringLiteral("AlertOnPortScans"), true};
inline const Key PortScanPorts{QStringLiteral("PortScanPorts"), 10};
inline const Key PortScanSeconds{QStringLiteral("PortScanSeconds"), 60};
inline const Key PortScanQuietMinutes{QStringLiteral("PortScanQuietMinutes"), 10};

// [General]: the online look-ups' base addresses (empty: the service's own).
inline const Key WhoisSite{QStringLiteral("WhoisSite"), QString()};
inline const Key IpInfoSite{QStringLiteral("IpInfoSite"), QString()};
inline const Key ProtoPortSite{QStringLiteral("ProtoPortSite"), QString()};
inline const Key PortQuerySite{QStringLiteral("PortQuerySite"), QString()};
inline const Key PortReportSite{QStringLiteral("PortReportSite"), QString()};
inline const Key PortGuideSite{QStringLiteral("PortGuideSite"), QString()};

// [General]: syslog over TCP and over TLS, a port each (empty: not
// listened on); the TLS listener's certificate with its chain and its key
// (PEM files), and the authorities whose certificate every client must show
// (empty: none asked for). A file without a directory lies in the program
// directory.
inline const Key ListenTcp{QStringLiteral("ListenTcp"), QString()};
inline const Key ListenTls{QStringLiteral("ListenTls"), QString()};
inline const Key TlsCertificate{QStringLiteral("TlsCertificate"), QString()};
inline const Key TlsKey{QStringLiteral("TlsKey"), QString()};
inline const Key TlsClientCa{QStringLiteral("TlsClientCa"), QString()};

// [General]: the most memory the window's list may hold, in MiB; 0 for a
// quarter of the machine's memory, at most 2 GiB (Settings::listMemoryBudget()).
inline const Key ListMaxMiB{QStringLiteral("ListMaxMiB"), 0};

// [List], [Find], [Statistics]: how the window shows the log.
inline const Key Colours{QStringLiteral("List/Colours"), true};
inline const Key FindRegularExpression{QStringLiteral("Find/RegularExpression"), false};
inline const Key FindMatchCase{QStringLiteral("Find/MatchCase"), false};
inline const Key FindHideMatching{QStringLiteral("Find/HideMatching"), false};
inline const Key FindText{QStringLiteral("Find/Text"), QString()};
inline const Key StatisticsOpen{QStringLiteral("Statistics/Open"), false};
inline const Key CompactView{QStringLiteral("List/CompactView"), false};
// The compact view's leading column shows the country of each line's source.
inline const Key CompactCountry{QStringLiteral("List/CompactCountry"), false};
// Today's lines from before the start go to the list at every start.
inline const Key LoadEarlierToday{QStringLiteral("List/LoadEarlierToday"), false};

// [Window]: where the windows stood and how large they were ("x,y,width,height",
// ",maximized" when they were); empty: the design size, placed by the desktop.
inline const Key MainWindowPlacement{QStringLiteral("Window/Main"), QString()};
inline const Key StatisticsWindowPlacement{QStringLiteral("Window/Statistics"), QString()};
inline const Key DayWindowPlacement{QStringLiteral("Window/Day"), QString()};
inline const Key AlertWindowPlacement{QStringLiteral("Window/Alerts"), QString()};

// [General]: the title bar's close button hides the window to the tray
// instead of ending the program (the tray's "Close program" still ends it).
inline const Key CloseToTray{QStringLiteral("CloseToTray"), false};

} // namespace Keys

} // namespace Settings
