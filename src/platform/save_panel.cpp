#include "platform/save_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace velmo {

namespace {

SavePanel *installedPanel = nullptr;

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

std::optional<QString> FileDialogSavePanel::run(const Request &request)
{
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The Qt dialog, so the message can sit inside it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(QDir::home());
    if (!request.allowedTypes.isEmpty())
        dialog.setMimeTypeFilters(request.allowedTypes);
    dialog.selectFile(request.suggestedName);
    if (request.message) {
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            auto *label = new QLabel(*request.message, &dialog);
            label->setObjectName(QStringLiteral("savePanelMessage"));
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace velmo
