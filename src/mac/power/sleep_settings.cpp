#include "mac/power/sleep_settings.h"

#include "mac/power/keep_awake.h"
#include "platform/program_pool.h"

#include <QDeadlineTimer>

#include <QProcess>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace velmo {

namespace {

QString &pmsetOverride()
{
    static QString path;
    return path;
}

// Tabs and the Unicode space separators; line breaks are not trimmed.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start)))
        ++start;
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

// An optional sign, then one or more digits.
std::optional<int> decimalInteger(const QString &text)
{
    qsizetype digits = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (digits == text.size())
        return std::nullopt;
    for (qsizetype i = digits; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString pmsetPath()
{
    return pmsetOverride().isEmpty() ? QStringLiteral("/usr/bin/pmset") : pmsetOverride();
}

void setPmsetPath(const QString &path)
{
    pmsetOverride() = path;
}

std::optional<QString> runPmsetCustom(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    const auto remaining = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(pmsetPath(), {QStringLiteral("-g"), QStringLiteral("custom")}, QIODevice::ReadOnly);
    if (!process.waitForStarted(remaining()))
        return std::nullopt;
    // The whole listing first, so a full pipe cannot stall the tool.
    QByteArray output;
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && process.waitForReadyRead(remaining()))
        output += process.readAllStandardOutput();
    if (!process.waitForFinished(remaining()) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<int> parsePmsetSleepMinutes(const QString &listing, bool onBattery)
{
    const QString wanted = QString::fromLatin1(onBattery ? "Battery Power" : "AC Power");
    bool inWanted = false;
    for (const QString &rawLine : listing.split(QLatin1Char('\n'))) {
        const QString line = trimBlanks(rawLine);
        if (line.size() >= 2 && line.endsWith(QLatin1Char(':'))) {
            inWanted = line.chopped(1) == wanted;
            continue;
        }
        if (!inWanted)
            continue;
        const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() >= 2 && pieces.at(0) == QLatin1String("sleep"))
            return decimalInteger(pieces.at(1));
    }
    return std::nullopt;
}

QFuture<SleepSettings> probeSleepSettingsInBackground()
{
    return QtConcurrent::run(&programPool(), &probeSleepSettings);
}

SleepSettings probeSleepSettings()
{
    SleepSettings result;
    result.onBattery = isOnBatteryPower();
    const std::optional<QString> listing = runPmsetCustom();
    if (!listing)
        return result;
    if (const std::optional<int> minutes = parsePmsetSleepMinutes(*listing, result.onBattery))
        result.sleepsWhileIdle = *minutes > 0;
    return result;
}

} // namespace velmo
