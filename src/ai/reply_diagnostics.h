#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

namespace velmo {

// A compact description of a 200 reply whose text could not be read as a
// judgment, sent as the context of the "unparseable_judgment" report, so that
// a truncated reply, a refusal in prose and a changed reply shape can be told
// apart. Pure; never fails.
QMap<QString, QString> buildReplyDiagnostics(const QString &stage, int httpStatus, const QByteArray &body,
                                             const QString &replyText, qint64 outTokens, qint64 ceiling);

// The class of one character (a grapheme cluster): "close_brace",
// "open_brace", "quote", "comma", "close_bracket", "digit", "letter", "space"
// or "other".
QString classifyLastCharacter(QStringView character);

} // namespace velmo
