#include "history/historysearch.h"

#include "history/dayscanner.h"

#include <QElapsedTimer>

namespace History {

namespace {

// Lines per batch at most, and the longest a found line waits to be handed
// over: the list of results grows steadily without the UI thread being called
// for every line.
constexpr qsizetype BatchLines = 2048;
constexpr qint64 BatchMilliseconds = 30;
// Batches posted to the UI thread and not yet taken: a UI thread that falls
// behind (a search whose every line is a result) holds the search back
// instead of letting the queue grow.
constexpr int BatchSlots = 8;
// How often the list's lines stop to look whether the search goes on.
constexpr qsizetype ListLinesPerCheck = 4096;

} // namespace

// One search, run on the search thread: lists the days, scans each and posts
// what it finds to the HistorySearch on the UI thread.
class SearchRun
{
public:
    SearchRun(HistorySearch *search, quint64 id, SearchRequest request, const LineMatcher &matcher)
        : m_search(search), m_id(id), m_request(std::move(request)), m_matcher(matcher)
    {}

    void run()
    {
        // A search started and replaced before this thread got to it.
        if (stopped())
            return;
        const QList<SearchSource> sources =
            listSearchSources(m_request.programDir, m_request.today, m_request.from, m_request.to,
                              m_request.todaysLines.has_value());
        post([sources](HistorySearch *search) { Q_EMIT search->sourcesListed(sources); });
        DayScanner scanner(m_matcher);
        for (int index = 0; index < sources.size(); ++index) {
            if (stopped())
                return;
            m_source = index;
            const SourceOutcome outcome =
                sources[index].kind == SearchSource::Kind::TodaysList
                    ? searchList()
                    : scanner.scan(
                          sources[index].path, [this](const FoundLine &line) { addFound(line); },
                          [this] { return keepGoing(); });
            if (stopped())
                return;
            flush();
            post([index, outcome](HistorySearch *search) { Q_EMIT search->sourceDone(index, outcome); });
        }
        const quint64 id = m_id;
        QMetaObject::invokeMethod(
            m_search, [search = m_search, id] { search->runCompleted(id); }, Qt::QueuedConnection);
    }

private:
    bool stopped() const { return m_search->m_run.load() != m_id; }

    template <typename Delivery> void post(Delivery delivery)
    {
        const quint64 id = m_id;
        QMetaObject::invokeMethod(
            m_search,
            [search = m_search, id, delivery] {
                if (search->isCurrent(id))
                    delivery(search);
            },
            Qt::QueuedConnection);
    }

    SourceOutcome searchList()
    {
        SourceOutcome outcome;
        const QList<QByteArray> &lines = *m_request.todaysLines;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            if (index % ListLinesPerCheck == 0 && !keepGoing())
                return outcome;
            if (!m_matcher.passes(lines[index]))
                continue;
            addHit(SearchHit{LineNumber(index), 0, lines[index].size(), std::nullopt});
            ++outcome.hits;
        }
        outcome.linesSearched = lines.size();
        return outcome;
    }

    void addFound(const FoundLine &line)
    {
        SearchHit hit{line.line, line.offset, line.text.size(), std::nullopt};
        if (m_textsHandedOver + line.text.size() <= m_request.textBudget && !m_textsEnded) {
            hit.text = line.text.toByteArray();
            m_textsHandedOver += line.text.size();
        } else {
            // From here on no line carries its text, so those that do are the first ones.
            m_textsEnded = true;
        }
        addHit(std::move(hit));
    }

    void addHit(SearchHit &&hit)
    {
        m_pending.append(std::move(hit));
        // The very first line goes at once: it is what the user waits for.
        if (!m_anyPosted || m_pending.size() >= BatchLines)
            flush();
    }

    bool keepGoing()
    {
        if (!m_pending.isEmpty() && m_sinceFlush.isValid() && m_sinceFlush.elapsed() >= BatchMilliseconds)
            flush();
        return !stopped();
    }

    void flush()
    {
        if (m_pending.isEmpty() || stopped())
            return;
        while (!m_search->m_batchSlots.tryAcquire(1, 20)) {
            if (stopped())
                return;
        }
        const int source = m_source;
        const quint64 id = m_id;
        QMetaObject::invokeMethod(
            m_search,
            [search = m_search, id, source, hits = std::move(m_pending)] {
                search->batchDelivered(id, source, hits);
            },
            Qt::QueuedConnection);
        m_pending = QList<SearchHit>();
        m_anyPosted = true;
        m_sinceFlush.start();
    }

    HistorySearch *m_search;
    const quint64 m_id;
    const SearchRequest m_request;
    const LineMatcher m_matcher;
    int m_source = 0;
    QList<SearchHit> m_pending;
    bool m_anyPosted = false;
    QElapsedTimer m_sinceFlush;
    qint64 m_textsHandedOver = 0;
    bool m_textsEnded = false;
};

HistorySearch::HistorySearch(QObject *parent) : QObject(parent), m_batchSlots(BatchSlots)
{
    m_thread.setObjectName(QStringLiteral("corvane-history"));
}

HistorySearch::~HistorySearch()
{
    ++m_run;
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
    delete m_threadContext;
}

void HistorySearch::start(const SearchRequest &request, const LineMatcher &matcher)
{
    cancel();
    if (!m_threadContext) {
        m_threadContext = new QObject;
        m_threadContext->moveToThread(&m_thread);
        m_thread.start(QThread::LowPriority);
    }
    const quint64 id = ++m_run;
    m_running = true;
    QMetaObject::invokeMethod(
        m_threadContext, [this, id, request, matcher] { SearchRun(this, id, request, matcher).run(); },
        Qt::QueuedConnection);
}

void HistorySearch::cancel()
{
    if (!m_running)
        return;
    ++m_run;
    m_running = false;
    Q_EMIT finished(SearchEnd::Cancelled);
}

void HistorySearch::batchDelivered(quint64 run, int source, const QList<SearchHit> &hits)
{
    m_batchSlots.release();
    if (isCurrent(run))
        Q_EMIT hitsFound(source, hits);
}

void HistorySearch::runCompleted(quint64 run)
{
    if (!isCurrent(run))
        return;
    m_running = false;
    Q_EMIT finished(SearchEnd::Completed);
}

} // namespace History
