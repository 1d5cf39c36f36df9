/*
 * Builds the source-info dialog. The constructor fixes the source once from the line, then fills a
 * form row by row: the source, a placeholder reverse name, the location facts, the count facts,
 * and the buttons below. Location and count rows are computed once at construction and never
 * refresh. Only the reverse name changes later: showReverseName asks the non-blocking name workers
 * and, while they have no answer, polls on a timer until a deadline.
 */
#include "sourceinfo/sourceinfo.h"

#include "common/displaytext.h"
#include "geo/locationcache.h"
#include "insight/filterfields.h"
#include "insight/statistics.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SourceInfo {

namespace {

// Stands in for an absent value: no source, no autonomous system, no network, no scan kinds, or
// the resolver's invalid-address answer.
const QString none = QStringLiteral("-");

// A name that does not come within this time is given up: the box says so.
constexpr int nameWaitMs = 30 * 1000;
// With the 30-second wait this comes to at most about 150 polls per dialog.
constexpr int namePollMs = 200;

// Local wall-clock time to the second, from milliseconds since the epoch.
QString shownTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Non-public addresses are named by their kind instead of a country. A public address missing from
// the data says so rather than showing an empty value.
QString countryText(const Geo::Location &location)
{
    if (!location.isPublic())
        return QString::fromUtf8(Geo::addressKindName(location.kind));
    if (location.countryCode.isEmpty())
        return QStringLiteral("not in the location data");
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(location.countryName),
                                         QString::fromUtf8(location.countryCode));
}

QString systemText(const Geo::Location &location)
{
    // ASN 0 is taken to mean no autonomous system is known.
    if (location.asn == 0)
        return none;
    // trimmed() drops the trailing space left by an empty AS name, so "AS64500 " becomes
    // "AS64500".
    return QStringLiteral("AS%1 %2").arg(location.asn).arg(QString::fromUtf8(location.asName)).trimmed();
}

} // namespace

QByteArray SourceInfoDialog::sourceOf(const QByteArray &line)
{
    // The SRC= field wins only when the line parses and that field is non-empty. Otherwise the
    // line's sender is used, and that may be empty too.
    if (const auto fields = Insight::readFilterFields(line); fields && !fields->source.isEmpty())
        return fields->source.toByteArray();
    return Insight::lineSender(line);
}

SourceInfoDialog::SourceInfoDialog(const QByteArray &line, const Insight::Statistics &counts,
                                   Geo::LocationCache *locations,
                                   std::shared_ptr<Lookup::ReverseNameCache> names, Lookup::SiteBases sites,
                                   QWidget *parent)
    : QDialog(parent), m_line(line), m_source(sourceOf(line)), m_sites(std::move(sites)),
      m_names(std::move(names))
{
    setObjectName(QStringLiteral("SourceInfo"));
    setWindowTitle(QStringLiteral("Source info"));
    auto *form = new QFormLayout;
    addFact(form, "SourceAddress", QStringLiteral("Source"), Util::displayText(m_source));
    // Kept so showReverseName can replace the placeholder later.
    m_reverseName = addFact(form, "ReverseName", QStringLiteral("Reverse name"), QStringLiteral("…"));
    addLocationFacts(form, locations);
    addCountFacts(form, counts);
    // The box layout must exist before addButtons, which appends to layout().
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    addButtons();

    connect(&m_nameTimer, &QTimer::timeout, this, &SourceInfoDialog::showReverseName);
    // The deadline is set before the first call, because showReverseName compares against it. That
    // first call either shows a cached name at once or starts the timer.
    m_nameDeadlineMs = QDateTime::currentMSecsSinceEpoch() + nameWaitMs;
    showReverseName();
}

QLabel *SourceInfoDialog::addFact(QFormLayout *form, const char *name, const QString &caption,
                                  const QString &value)
{
    auto *label = new QLabel(value, this);
    label->setObjectName(QLatin1String(name));
    // Plain text, so an address or name taken from a log line is never interpreted as rich-text
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    form->addRow(caption + u':', label);
    return label;
}

void SourceInfoDialog::addLocationFacts(QFormLayout *form, Geo::LocationCache *locations)
{
    // With no cache nothing is looked up. A cache that returns no location is reported as "not an
    // address".
    const std::optional<Geo::Location> location = locations ? locations->lookup(m_source) : std::nullopt;
    if (!location) {
        addFact(form, "Country", QStringLiteral("Country"),
                locations ? QStringLiteral("not an address") : QStringLiteral("not looked up"));
        return;
    }
    addFact(form, "Country", QStringLiteral("Country"), countryText(*location));
    addFact(form, "Network", QStringLiteral("Network"),
            location->network ? QString::fromLatin1(location->network->toText()) : none);
    addFact(form, "AutonomousSystem", QStringLiteral("Autonomous system"), systemText(*location));
    // Only reached when a location was found, so `locations` is non-null here.
    const Geo::LocationDatabase &database = locations->database();
    addFact(form, "LocationData", QStringLiteral("Location data"),
            database.isAvailable() ? Geo::locationDataText(database.createdAt())
                                   : database.unavailableText());
}

void SourceInfoDialog::addCountFacts(QFormLayout *form, const Insight::Statistics &counts)
{
    // Empty when no line with this source has been counted since counts.sinceMs().
    const std::optional<Insight::SourceRow> row = counts.source(m_source);
    if (!row) {
        addFact(form, "Lines", QStringLiteral("Lines"),
                QStringLiteral("none with this SRC= since %1").arg(shownTime(counts.sinceMs())));
        return;
    }
    const Insight::ScanProfile &profile = row->profile;
    QByteArrayList kinds;
    for (const Insight::ScanKind kind : profile.kinds())
        kinds += Insight::scanKindName(kind);
    const int level = profile.dangerLevel();
    // A port count at or above ScanProfile::wideScanPorts is shown with a trailing '+'.
    const QString ports = profile.ports() >= Insight::ScanProfile::wideScanPorts
                              ? QString::number(profile.ports()) + u'+'
                              : QString::number(profile.ports());
    addFact(form, "FirstSeen", QStringLiteral("First seen"), shownTime(row->firstSeenMs));
    addFact(form, "LastSeen", QStringLiteral("Last seen"), shownTime(row->lastSeenMs));
    addFact(form, "Lines", QStringLiteral("Lines"),
            QStringLiteral("%1 since %2").arg(row->count).arg(shownTime(counts.sinceMs())));
    addFact(form, "PortsProbed", QStringLiteral("Ports probed"), ports);
    addFact(form, "ScanKind", QStringLiteral("Kind of scan"),
            kinds.isEmpty() ? none : QString::fromLatin1(kinds.join(", ")));
    // Reads as "<level> <level name>: <summary>".
    addFact(form, "Danger", QStringLiteral("Danger level"),
            QStringLiteral("%1 %2: %3")
                .arg(level)
                .arg(QString::fromLatin1(Insight::dangerLevelName(level)),
                     QString::fromLatin1(profile.summary())));
}

// The look-ups open the pages of the line's "SRC=" as the list's menu items
// do; a line without one has none to open.
void SourceInfoDialog::addButtons()
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // setAutoDefault(false) keeps these buttons from becoming the default button when they take
    // focus.
    const auto addButton = [this, buttons](const char *name, const QString &caption, bool enabled) {
        QPushButton *button = buttons->addButton(caption, QDialogButtonBox::ActionRole);
        button->setObjectName(QLatin1String(name));
        button->setEnabled(enabled);
        button->setAutoDefault(false);
        return button;
    };
    // When no page can be built, the click does nothing.
    const auto openPage = [this](Lookup::SourceSite site) {
        if (const std::optional<QUrl> page = Lookup::sourcePage(site, m_line, m_sites))
            QDesktopServices::openUrl(*page);
    };
    // Both online buttons are enabled on whether a Whois page can be built for the line.
    const bool hasSource = Lookup::sourcePage(Lookup::SourceSite::Whois, m_line, m_sites).has_value();
    connect(addButton("WhoisButton", QStringLiteral("Whois (Online)"), hasSource), &QPushButton::clicked,
            this, [openPage] { openPage(Lookup::SourceSite::Whois); });
    connect(addButton("IpInfoButton", QStringLiteral("IP Infos from project honey pot"), hasSource),
            &QPushButton::clicked, this, [openPage] { openPage(Lookup::SourceSite::IpInfo); });
    // History is offered only when the source came from the line's own SRC= field, not from the
    // sender fallback, and is non-empty. A line that does not parse compares against a default
    // FilterFields' source.
    const bool filterSource = Insight::readFilterFields(m_line).value_or(Insight::FilterFields()).source ==
                              QByteArrayView(m_source);
    connect(addButton("HistoryButton", QStringLiteral("History…"), filterSource && !m_source.isEmpty()),
            &QPushButton::clicked, this, [this] { Q_EMIT historyRequested("SRC=" + m_source); });
    // The Close button emits rejected, which closes the box.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
}

// The cache's answer once it holds one; asked again every few tenths of a
// second until then, never waiting on the resolver.
void SourceInfoDialog::showReverseName()
{
    // With no source there is nothing to resolve, and the timer is never started.
    if (m_source.isEmpty()) {
        m_reverseName->setText(none);
        return;
    }
    // name() returns a value only once the cache holds one. Until then it queues the address and
    // returns empty without blocking.
    if (const std::optional<QByteArray> name = m_names.name(m_source)) {
        m_nameTimer.stop();
        // The resolver's "Invalid IP address" answer is shown as "-".
        m_reverseName->setText(*name == "Invalid IP address" ? none : Util::displayText(*name));
        return;
    }
    // Past the deadline the polling stops and the row says so.
    if (QDateTime::currentMSecsSinceEpoch() > m_nameDeadlineMs) {
        m_nameTimer.stop();
        m_reverseName->setText(QStringLiteral("no answer from the name server"));
        return;
    }
    // Started only once; as a repeating timer it then calls back every namePollMs until one of the
    // branches above stops it.
    if (!m_nameTimer.isActive())
        m_nameTimer.start(namePollMs);
}

} // namespace SourceInfo
