/*
 * Writes the field kinds that need more than a direct value: doubles, UUIDs and dates.
 */
#include "records/compact_record_json.h"

#include "foundation/text/strict_json.h"
#include "records/uuid_text.h"

#include <cmath>

namespace velmo::record_json {

void CompactFieldWriter::write(double value)
{
    if (!std::isfinite(value)) {
        m_finite = false;
        // A placeholder 0 keeps the output well-formed while finite() turns false, so
        // encodeRecordCompact returns none instead of these bytes.
        m_writer.value(qint64(0));
        return;
    }
    m_writer.value(value);
}

void CompactFieldWriter::write(const QUuid &value)
{
    m_writer.value(QStringView(uuidText(value)));
}

void CompactFieldWriter::write(const QDateTime &value)
{
    // Uses the same two codings as encodeDate, written straight as text or number.
    if (m_coding == DateCoding::referenceSeconds)
        m_writer.value(secondsSinceReferenceDate(value));
    else
        m_writer.value(QStringView(backendTimestampText(value)));
}

} // namespace velmo::record_json
