#pragma once

#include "records/digest/velmo_plus_module.h"
#include "records/digest/velmo_plus_section.h"
#include "screens/common/components/rounded_panel.h"

#include <QPoint>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velmo {

// What a section row shows besides its module.
struct VelmoPlusRowPreview
{
    bool canPreview = false;
    bool running = false;
    QString error;
    std::optional<VelmoPlusSection> section;
};

// One custom section in the editor: title, switch, remove button, hint, its
// instruction field, the preview button and the last preview. The whole row
// drags its id as text and takes text drops; it changes nothing itself, it
// reports to the sheet.
class VelmoPlusRow : public RoundedPanel
{
    Q_OBJECT
public:
    // Answers a drop of text items on this row: true when it moved a section.
    using DropHandler = std::function<bool(const QStringList &texts)>;

    VelmoPlusRow(const VelmoPlusModule &module, DropHandler onDrop, QWidget *parent = nullptr);

    QUuid id() const { return m_module.id; }
    // Shows module's text and switch without reporting them back.
    void setModule(const VelmoPlusModule &module);
    void setPreview(const VelmoPlusRowPreview &preview);

signals:
    void enabledChanged(bool enabled);
    // The field's text after the length limit.
    void blankEdited(const QString &blank);
    void removeRequested();
    void previewRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void fieldEdited();
    void fitFieldHeight();
    void startDrag();
    QPixmap dragImage() const;

    VelmoPlusModule m_module;
    DropHandler m_onDrop;
    QPoint m_pressPosition;
    bool m_pressed = false;

    QLabel *m_title;
    QCheckBox *m_switch;
    QToolButton *m_remove;
    QPlainTextEdit *m_field;
    QPushButton *m_previewButton;
    QProgressBar *m_progress;
    QLabel *m_error;
    RoundedPanel *m_previewBox;
};

} // namespace velmo
