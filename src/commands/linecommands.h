#pragma once

#include "lookup/weblookups.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace Lookup {
class ReverseNameCache;
}

namespace Viewer {
class LogListView;
}

// The commands that read the focused line of a log list: Advanced Info, Port
// Info and the online look-ups. The window's list and a day opened from
// "logfiles" share them; each list has its own LineCommands.
namespace Commands {

struct HistoryActions;

class LineCommands
{
public:
    // `portTablePath` and `sites` are asked at each look-up, so a port table
    // put in place or a change of corvane.ini's addresses reaches every list;
    // the boxes open over `dialogParent`.
    LineCommands(Viewer::LogListView *list, QWidget *dialogParent, std::function<QString()> portTablePath,
                 std::shared_ptr<Lookup::ReverseNameCache> reverseNames,
                 std::function<Lookup::SiteBases()> sites);

    // The same commands on another list, with boxes over another window.
    LineCommands forList(Viewer::LogListView *list, QWidget *dialogParent) const;

    // The focused line: nothing with an empty list or an empty line; an error
    // when lines exist but none holds the focus.
    std::optional<QByteArray> selectedLine() const;

    void advancedInfo() const;
    void portInfo() const;
    void openSourcePage(Lookup::SourceSite site) const;
    void openPortPage(Lookup::PortSite site) const;
    void openAllPortPages() const;

    // Searching every day and exporting, for the lists' menus; none until set.
    // Lists made with forList() share them.
    void setHistoryActions(std::shared_ptr<const HistoryActions> actions);
    const HistoryActions *historyActions() const { return m_historyActions.get(); }

private:
    void openPages(const std::function<QList<QUrl>(const QByteArray &)> &pagesOfLine) const;
    void showMessage(const QByteArray &text) const;

    Viewer::LogListView *m_list;
    QWidget *m_dialogParent;
    std::function<QString()> m_portTablePath;
    std::shared_ptr<Lookup::ReverseNameCache> m_reverseNames;
    std::function<Lookup::SiteBases()> m_sites;
    std::shared_ptr<const HistoryActions> m_historyActions;
};

} // namespace Commands
