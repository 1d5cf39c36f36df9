#pragma once

#include "lookup/weblookups.h"
#include "statistics/reversenameworkers.h"

#include <QByteArray>
#include <QDialog>
#include <QTimer>
#include <memory>

class QFormLayout;
class QLabel;

namespace Geo {
class LocationCache;
}
namespace Insight {
class Statistics;
}
namespace Lookup {
class ReverseNameCache;
}

// "Source info": what is known of the source of one log line, in one box.
// The source is the line's "SRC=" address, or the sending host for a line
// without one. Shown: its reverse name (looked up in the background through
// the program's shared cache, so the box opens at once), its country, network
// and autonomous system from the location database, and from the counts
// since start its first and last line, its lines, the ports it probed, the
// kinds of its probes and its danger level with what the level rests on.
// Buttons open the online look-ups of the line's source as the list's menu
// does, and the source's history of the last days (historyRequested).
namespace SourceInfo {

class SourceInfoDialog : public QDialog
{
    Q_OBJECT

public:
    // `counts` and `locations` belong to the caller and outlive the box;
    // `locations` may be null (no location looked up). `sites` are the bases
    // of the online look-ups in force.
    SourceInfoDialog(const QByteArray &line, const Insight::Statistics &counts, Geo::LocationCache *locations,
                     std::shared_ptr<Lookup::ReverseNameCache> names, Lookup::SiteBases sites,
                     QWidget *parent = nullptr);

    // The line's "SRC=" value, else its sender; empty when it has neither.
    static QByteArray sourceOf(const QByteArray &line);

    const QByteArray &source() const { return m_source; }

Q_SIGNALS:
    // "SRC=203.0.113.5"
    void historyRequested(const QByteArray &field);

private:
    QLabel *addFact(QFormLayout *form, const char *name, const QString &caption, const QString &value);
    void addLocationFacts(QFormLayout *form, Geo::LocationCache *locations);
    void addCountFacts(QFormLayout *form, const Insight::Statistics &counts);
    void addButtons();
    void showReverseName();

    const QByteArray m_line;
    const QByteArray m_source;
    const Lookup::SiteBases m_sites;
    Statistics::ReverseNameWorkers m_names;
    QLabel *m_reverseName = nullptr;
    QTimer m_nameTimer;
    qint64 m_nameDeadlineMs = 0;
};

} // namespace SourceInfo
