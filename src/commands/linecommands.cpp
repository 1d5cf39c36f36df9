#include "commands/linecommands.h"

#include "commands/messagebox.h"
#include "common/displaytext.h"
#include "common/error.h"
#include "common/workerwait.h"
#include "lookup/advancedinfo.h"
#include "lookup/porttable.h"
#include "lookup/reversenamecache.h"
#include "viewer/loglistview.h"

#include <QDesktopServices>

namespace Commands {

namespace {

QList<QUrl> pageList(const std::optional<QUrl> &page)
{
    return page ? QList<QUrl>{*page} : QList<QUrl>{};
}

} // namespace

LineCommands::LineCommands(Viewer::LogListView *list, QWidget *dialogParent,
                           std::function<QString()> portTablePath,
                           std::shared_ptr<Lookup::ReverseNameCache> reverseNames,
                           std::function<Lookup::SiteBases()> sites)
    : m_list(list), m_dialogParent(dialogParent), m_portTablePath(std::move(portTablePath)),
      m_reverseNames(std::move(reverseNames)), m_sites(std::move(sites))
{}

LineCommands LineCommands::forList(Viewer::LogListView *list, QWidget *dialogParent) const
{
    LineCommands commands = *this;
    commands.m_list = list;
    commands.m_dialogParent = dialogParent;
    return commands;
}

void LineCommands::setHistoryActions(std::shared_ptr<const HistoryActions> actions)
{
    m_historyActions = std::move(actions);
}

std::optional<QByteArray> LineCommands::selectedLine() const
{
    if (m_list->lineCount() == 0)
        return std::nullopt;
    const int index = m_list->itemIndex();
    if (index < 0)
        throw Util::Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    const QByteArray text = m_list->lineAt(index);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The reverse look-ups wait on the resolver, so the report is made on a worker.
void LineCommands::advancedInfo() const
{
    const auto line = selectedLine();
    if (!line)
        return;
    const auto report = Util::runOnWorker<QByteArray>([line = *line, names = m_reverseNames] {
        return Lookup::advancedInfoReport(line,
                                          [&names](const QByteArray &text) { return names->lookup(text); });
    });
    if (report)
        showMessage(*report);
}

void LineCommands::portInfo() const
{
    if (const auto line = selectedLine()) {
        if (const auto message = Lookup::portInfoMessage(*line, m_portTablePath()))
            showMessage(*message);
    }
}

void LineCommands::openSourcePage(Lookup::SourceSite site) const
{
    openPages(
        [this, site](const QByteArray &line) { return pageList(Lookup::sourcePage(site, line, m_sites())); });
}

void LineCommands::openPortPage(Lookup::PortSite site) const
{
    openPages(
        [this, site](const QByteArray &line) { return pageList(Lookup::portPage(site, line, m_sites())); });
}

void LineCommands::openAllPortPages() const
{
    openPages([this](const QByteArray &line) { return Lookup::allPortPages(line, m_sites()); });
}

void LineCommands::openPages(const std::function<QList<QUrl>(const QByteArray &)> &pagesOfLine) const
{
    if (const auto line = selectedLine()) {
        for (const QUrl &page : pagesOfLine(*line))
            QDesktopServices::openUrl(page);
    }
}

void LineCommands::showMessage(const QByteArray &text) const
{
    MessageBox(Util::displayMultiLineText(text), m_dialogParent).exec();
}

} // namespace Commands
