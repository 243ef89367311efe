#pragma once

#include <QString>

namespace velmo {

// How a person gives Velmo access on this system, worded to stand in a
// sentence where a Mac would name a settings pane: here access is the
// user's own read (and write) permission on a file or folder.
namespace AccessSteps {

// path with the home folder written as "~", as a person types it.
QString displayPath(const QString &path);

// "make ~/Library/Messages/chat.db and its folders readable by your user"
QString messagesDatabase(const QString &databasePath);
// "make the calendars folder ~/.calendars readable and writable by your user"
// (the folder calendars and reminder lists are read from).
QString calendars();
// "make the contacts folder ~/.contacts readable by your user"
QString contacts();
// Where the desktop's sleep settings are: "your desktop's power settings".
QString powerSettings();

// phrase with its first letter upper-cased, to start a sentence.
QString sentence(const QString &phrase);

} // namespace AccessSteps

} // namespace velmo
