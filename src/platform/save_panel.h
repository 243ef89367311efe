#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Asks the user where to save a file. The panel is modal for the user, but
// run() only suspends its caller: no nested event loop runs meanwhile.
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
    virtual QCoro::Task<std::optional<QString>> run(Request request) = 0;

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
    QCoro::Task<std::optional<QString>> run(Request request) override;
};

} // namespace velmo
