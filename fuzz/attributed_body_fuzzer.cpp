// The archived attributed body of a message row, as the Messages database
// stores it, and the body text the scanner takes from a row.

#include "fuzz_environment.h"

#include "mac/messages/message_body.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView archive(data, static_cast<qsizetype>(size));
    const std::optional<QString> text = velmo::decodeAttributedBody(archive);
    const QString body = velmo::messageBody(QString(), archive);
    if (text)
        velmo::fuzz::check(body == text->trimmed().remove(QChar(0xFFFC)).trimmed(), "body is the archived text");
    else
        velmo::fuzz::check(body.isEmpty(), "no archived text gives no body");
    velmo::isReactionBody(body);
    return 0;
}
