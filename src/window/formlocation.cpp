// The window's side of where a source comes from: "Source info…" on the
// focused line, the history of a source or a port (from the statistics window
// and from Source info), the country and network of a line's source in its
// tooltip and, when asked for, in the compact view's leading column, and the
// age of the location data for the About box. The location database is
// opened at the first of these that needs it, not at start.
#include "commands/linecommands.h"
#include "common/displaytext.h"
#include "engine/core.h"
#include "geo/locationcache.h"
#include "sourceinfo/sourceinfo.h"
#include "statistics/historywindow.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QMenu>

namespace Window {

void TForm1::createLocationItems()
{
    CompactCountry1 = new QAction(QStringLiteral("Country in compact view"), PopupMenu1);
    CompactCountry1->setObjectName(QStringLiteral("CompactCountry1"));
    CompactCountry1->setCheckable(true);
    PopupMenu1->addAction(CompactCountry1);
    connect(CompactCountry1, &QAction::toggled, this, &TForm1::showCompactCountry);

    // Beside Advanced Info, before the separator that ends the line's commands.
    auto *sourceInfo = new QAction(QStringLiteral("Source info…"), PopupMenu1);
    sourceInfo->setObjectName(QStringLiteral("SourceInfo1"));
    connectGuarded(sourceInfo, &TForm1::SourceInfo1Click);
    PopupMenu1->insertAction(PopupMenu1->findChild<QAction *>(QStringLiteral("N3")), sourceInfo);

    ListBox1->setHintNote([this](QByteArrayView line) {
        const QByteArray source = SourceInfo::SourceInfoDialog::sourceOf(line.toByteArray());
        const std::optional<Geo::Location> location = m_engine->locations()->lookup(source);
        if (!location)
            return QString();
        const QString where = location->isPublic() && !m_engine->locations()->database().isAvailable()
                                  ? QStringLiteral("no location data (install the package libloc-database)")
                                  : QString::fromUtf8(Geo::locationText(*location));
        return QStringLiteral("Source %1: %2").arg(Util::displayText(source), where);
    });
}

void TForm1::showCompactCountry(bool show)
{
    if (!show) {
        ListBox1->setCompactLabel({});
        return;
    }
    ListBox1->setCompactLabel([locations = m_engine->locations()](QByteArrayView line) {
        const QByteArray source = SourceInfo::SourceInfoDialog::sourceOf(line.toByteArray());
        const std::optional<Geo::Location> location = locations->lookup(source);
        return location ? Geo::locationLabel(*location) : QByteArray();
    });
}

void TForm1::SourceInfo1Click()
{
    const std::optional<QByteArray> line = m_lineCommands->selectedLine();
    if (!line)
        return;
    auto *box = new SourceInfo::SourceInfoDialog(*line, m_engine->statistics(), m_engine->locations(),
                                                 m_engine->reverseNames(), m_engine->lookupSites(), this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &SourceInfo::SourceInfoDialog::historyRequested, this, &TForm1::openHistory);
    box->show();
}

void TForm1::openHistory(const QByteArray &field)
{
    const Engine::Environment &environment = m_engine->environment();
    auto *window =
        new Statistics::HistoryWindow(environment.programDir, environment.clock().date(), field, this);
    window->show();
}

QString TForm1::locationDataSentence()
{
    const Geo::LocationDatabase &database = m_engine->locations()->database();
    if (!database.isAvailable())
        return database.unavailableText();
    return QStringLiteral("Countries and networks from the ") + Geo::locationDataText(database.createdAt()) +
           u'.';
}

} // namespace Window
