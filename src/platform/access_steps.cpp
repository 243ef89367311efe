/*
 * Words the access steps shown to the user, writing paths inside the home folder with "~" the way
 * a person types them.
 */
#include "platform/access_steps.h"

#include "platform/calendar/ical_calendar_store.h"
#include "platform/contacts/vcard_contact_store.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace velmo::AccessSteps {

QString displayPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(QDir::homePath());
    // When home is empty or "/", every path would start with it, so no path is shortened.
    if (home.isEmpty() || home == u"/"_s)
        return clean;
    if (clean == home)
        return u"~"_s;
    // The slash after home keeps a sibling such as /home/u2/x from matching home /home/u;
    // /home/u/.contacts becomes ~/.contacts.
    if (clean.startsWith(home + u'/'))
        return u"~"_s + clean.mid(home.size());
    return clean;
}

QString messagesDatabase(const QString &databasePath)
{
    return u"make %1 and its folders readable by your user"_s.arg(displayPath(databasePath));
}

QString calendars()
{
    return u"make the calendars folder %1 readable and writable by your user"_s.arg(
        displayPath(IcalCalendarStore::defaultRoot()));
}

QString contacts()
{
    return u"make the contacts folder %1 readable by your user"_s.arg(displayPath(VcardContactStore::defaultRoot()));
}

QString powerSettings()
{
    return u"your desktop's power settings"_s;
}

QString sentence(const QString &phrase)
{
    if (phrase.isEmpty())
        return phrase;
    // Only the first character is upper-cased; the rest of the phrase is left as it is.
    return phrase.left(1).toUpper() + phrase.mid(1);
}

} // namespace velmo::AccessSteps
