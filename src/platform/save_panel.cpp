/*
 * Supplies the save dialog that callers await, which is a test-installed SavePanel or a
 * QFileDialog in save mode. The coroutine opens the dialog without blocking and resumes on its
 * finished signal. run configures the dialog and adds the optional message as a full-width label
 * on a new last row of the dialog's grid. It then suspends until the user closes the dialog and
 * yields the first selected path, or none on cancel.
 */
#include "platform/save_panel.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include <memory>

namespace velmo {

namespace {

SavePanel *installedPanel = nullptr;

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

SavePanel &SavePanel::instance()
{
    if (installedPanel)
        return *installedPanel;
    static FileDialogSavePanel desktop;
    return desktop;
}

void SavePanel::setInstance(SavePanel *panel)
{
    installedPanel = panel;
}

QCoro::Task<std::optional<QString>> FileDialogSavePanel::run(Request request)
{
    // Deleted later: the wait below resumes from the dialog's own signal.
    const std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog);
    dialog->setObjectName(QStringLiteral("savePanel"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The Qt dialog, so the message can sit inside it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setDirectory(QDir::home());
    // An empty type list leaves the dialog's default filter in place.
    if (!request.allowedTypes.isEmpty())
        dialog->setMimeTypeFilters(request.allowedTypes);
    dialog->selectFile(request.suggestedName);
    if (request.message) {
        // The label is added only when the dialog's layout is a grid; otherwise the message is not
        // shown.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
            auto *label = new QLabel(*request.message, dialog.get());
            label->setObjectName(QStringLiteral("savePanelMessage"));
            label->setWordWrap(true);
            // Row rowCount() is one past the last row, and the span covers every column.
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // The awaiter is made before open(), so a finished signal emitted early cannot be missed.
    auto finished = qCoro(dialog.get(), &QDialog::finished);
    dialog->open();
    const int result = co_await std::move(finished);
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

} // namespace velmo
