#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace velmo {

// The one body text of a message row: the trimmed text column, or, when that
// is empty, the text found in the archived attributed body; attachment
// placeholders (U+FFFC) removed. An empty result means the row is skipped.
QString messageBody(const QString &text, QByteArrayView attributedBody);

// True when the body is a reaction stored as text ("Loved “…”",
// "Laughed at “…”", …); such rows are skipped.
bool isReactionBody(const QString &body);

// Text of UTF-8 bytes with each invalid sequence (a byte that cannot start
// one, or the longest start of a valid sequence that is cut off) replaced by
// one U+FFFD; a leading byte-order mark is kept.
QString decodeUtf8(QByteArrayView bytes);

// The plain text of an archived attributed string, found without a general
// archive reader: the first string after the earliest class marker. None when
// the archive holds no such text. Invalid UTF-8 becomes U+FFFD.
std::optional<QString> decodeAttributedBody(QByteArrayView archive);

} // namespace velmo
