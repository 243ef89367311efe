#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Asks the user where to save a file. Modal: the caller waits in run().
// Main thread only.
class SavePanel
{
public:
    struct Request
    {
        QString suggestedName;
        // MIME type names, e.g. "application/json".
        QStringList allowedTypes;
        // A line shown above the file list; none for no line.
        std::optional<QString> message;

        bool operator==(const Request &) const = default;
    };

    virtual ~SavePanel() = default;

    // The chosen file's path, or none when the user cancelled.
    virtual std::optional<QString> run(const Request &request) = 0;

    // The panel every caller uses: the desktop's unless a test installed
    // another.
    static SavePanel &instance();
    // Installs another panel (not owned); nullptr restores the default.
    static void setInstance(SavePanel *panel);
};

// QFileDialog in save mode, in the user's home folder, with the message as a
// label under the file list.
class FileDialogSavePanel final : public SavePanel
{
public:
    std::optional<QString> run(const Request &request) override;
};

} // namespace velmo
