#pragma once

#include "viewer/linestore.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>

// The log list's model over its line store (see LineStore), in the order of
// arrival. Removing many lines compacts the store in one pass and resets the
// model once, instead of announcing every removed row on its own.
//
// A memory budget bounds the list: when appending takes the store beyond it,
// the oldest lines leave a whole block at a time, down to seven eighths of the
// budget, announced as one removal of the first rows. So the list neither
// grows without end nor trims itself at every line.
namespace Viewer {

class LogListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // LineRole gives the stored bytes; Qt::DisplayRole the text as shown
    // (shownText()); ToneRole the line's colour class (an int of LineTone).
    enum Role
    {
        LineRole = Qt::UserRole,
        ToneRole,
    };

    explicit LogListModel(QObject *parent = nullptr);
    ~LogListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void appendLine(QByteArrayView line);
    // The lines in order, announced to the views as one insertion.
    void appendLines(const QList<QByteArray> &lines);
    // Takes every line of `lines` in place of the lines held, as one reset;
    // the lines are not copied.
    void adoptLines(LineStore &&lines);
    int lineCount() const;
    QByteArray line(int row) const;
    // The bytes of a line without a copy; valid until the list next changes.
    QByteArrayView lineView(int row) const;
    // The line as the list shows it: whole, or in its compact form.
    QString shownText(int row) const;

    // Shows every line message first (see compactLine()); the stored lines,
    // and so Copy, Save and the line commands, stay whole.
    void setCompact(bool compact);
    bool isCompact() const;

    // A few characters about a line, such as its source's country code.
    using LineLabel = std::function<QByteArray(QByteArrayView line)>;
    static constexpr qsizetype compactLabelWidth = 7;
    // In the compact view, each line led by its label, padded to
    // compactLabelWidth; an empty function for none. Asked only for the lines
    // shown, as they are drawn.
    void setCompactLabel(LineLabel label);
    bool hasCompactLabel() const { return bool(m_compactLabel); }

    // Removes every line.
    void clear();
    // Removes the rows of all ranges (in any order, overlapping or not); the
    // other lines keep their order.
    void removeRanges(QList<RowRange> ranges);

    // The most bytes the lines may hold (see LineStore::bytesHeld()); 0, the
    // default, for no bound. A smaller budget lets the oldest lines go at once.
    void setMemoryBudget(qint64 bytes);
    qint64 memoryBudget() const;
    qint64 memoryInUse() const;

Q_SIGNALS:
    // The oldest `count` lines left the list to keep it within its budget.
    void oldestLinesDropped(int count);

private:
    void keepWithinBudget();

    LineStore m_lines;
    qint64 m_memoryBudget = 0;
    bool m_compact = false;
    LineLabel m_compactLabel;
};

} // namespace Viewer
