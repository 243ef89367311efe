#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace velmo {

// The program's own folder: trace files, handoff files and lock files live
// here. Paths are absolute folder paths without a trailing slash.

// Replaces every other rule while set (nullopt clears it).
void setAppDataDirectoryOverride(const std::optional<QString> &folder);

// The folder's location, without touching the file system: the override;
// else, when "XCTestConfigurationFilePath" is in the environment, a folder of
// this process under the temporary directory; else "Velmo" under the user's
// data folder ($XDG_DATA_HOME).
QString appDataDirectoryURL();

// The same location after making sure the folder exists and only its owner
// can enter it (it holds message text). Creation failures are ignored:
// callers find out when they use the folder.
QString appDataDirectory();

// What the files written into the folder are created with: owner only.
inline constexpr QFileDevice::Permissions privateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Appends bytes to the file at path, creating it with privateFilePermissions;
// whether every byte was written. For trace files appended to many times a
// scan: the system's own append, without the seek, status reads and buffer
// copy QFile adds to each.
bool appendToPrivateFile(const QString &path, const QByteArray &bytes);

} // namespace velmo
