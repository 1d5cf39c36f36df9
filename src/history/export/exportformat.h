#pragma once

#include "common/regionaltime.h"
#include "history/export/logfields.h"
#include "history/export/stampreader.h"

#include <QByteArray>
#include <QByteArrayView>

// The three forms an export writes lines in, one record per line, each
// ending in CR LF:
// - Stored: the line as the daily file holds it.
// - Csv: RFC 4180, a header row, then the fields of LogLineFields as
//   received (ISO 8601 local time read back from the stamp), sender,
//   facility, severity, router_time, host, message, IN, OUT, SRC, DST, PROTO,
//   SPT, DPT; a field with a comma, a quote, CR or LF is quoted, its quotes
//   doubled. The bytes are written as stored. A field the line lacks is empty.
// - JsonLines: one JSON object per line with the same keys; a field the line
//   lacks is null. JSON must be UTF-8: a line that is valid UTF-8 keeps its
//   characters, in any other line each byte from 0x80 on is the Latin-1
//   character of that code (as the list shows the line); control characters
//   are escaped.
namespace History {

enum class ExportFormat
{
    Stored,
    Csv,
    JsonLines,
};

class RecordWriter
{
public:
    // `formats` are the regional formats the lines' stamps were written in.
    RecordWriter(ExportFormat format, Util::RegionalFormats formats);

    // What the file begins with: the CSV header row; nothing for the others.
    QByteArray header() const;
    // Appends the record of `line` to `out`.
    void append(QByteArrayView line, QByteArray &out);

private:
    void appendCsv(QByteArrayView line, QByteArray &out);
    void appendJson(QByteArrayView line, QByteArray &out);

    ExportFormat m_format;
    LogFieldReader m_fields;
    StampReader m_stamps;
};

} // namespace History
