#pragma once

#include "records/digest/velmo_plus_module.h"
#include "records/digest/velmo_plus_section.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velmo {

class ChatProvider;
class VelmoPlusRow;

// The sheet where the user manages the custom digest sections: add them from
// templates or starters, edit, switch, remove, reorder by drag and drop, and
// preview one with the user's own key (read once per showing, off the main
// thread). Every change of the list is stored at once; closing stores
// nothing more. Build a fresh sheet for each opening
// (the opener lays the close button on it). A preview still running when the
// sheet goes away finishes, books its usage, and its result is dropped.
class VelmoPlusView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int maxInstructionLength = 280;

    // plate: the loaded digest's on-your-plate lines, context for previews.
    explicit VelmoPlusView(QStringList onYourPlate, QWidget *parent = nullptr);
    ~VelmoPlusView() override;

    const QList<VelmoPlusModule> &modules() const { return m_modules; }
    // The last successful preview, running previews and the last failure, by
    // section id.
    const QHash<QUuid, VelmoPlusSection> &previews() const { return m_previews; }
    const QSet<QUuid> &previewing() const { return m_previewing; }
    const QHash<QUuid, QString> &previewErrors() const { return m_previewErrors; }
    // The own key is being read: previews wait for it.
    bool checkingKey() const { return m_checkingKey; }

    // A new section of the template with its default text, switched on;
    // nothing when the list is full (as for addStarter).
    void addModule(VelmoPlusTemplate kind);
    // A copy of the starter, switched on.
    void addStarter(const VelmoPlusModule &starter);
    void removeModule(const QUuid &id);
    // Moves the section whose id the first text names onto target's place;
    // false, and nothing changes, when either is not in the list.
    bool dropModule(const QStringList &texts, const QUuid &target);
    // After the section at to when it comes from above, before it otherwise.
    void moveModule(qsizetype from, qsizetype to);
    // The starters whose template and text no section carries.
    QList<VelmoPlusModule> availableStarters() const;
    static QString starterTitle(const VelmoPlusModule &starter);
    // The text cut to its first 280 user-perceived characters.
    static QString clampInstruction(const QString &text);

    void runPreview(const VelmoPlusModule &module);
    void finishPreview(const QUuid &id, const std::optional<VelmoPlusSection> &section);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildIntro();
    QWidget *buildStarters();
    QWidget *buildAddMenu();
    VelmoPlusRow *makeRow(const VelmoPlusModule &module);

    // Stores and shows a changed list; an equal list changes nothing.
    void setModules(QList<VelmoPlusModule> modules);
    void editModule(const QUuid &id, const std::function<void(VelmoPlusModule &)> &edit);
    void refreshProviderState();
    QCoro::Task<> checkKey(quint64 check);
    void refresh();
    void refreshStarters();
    void refreshRows();
    void refreshPreview(VelmoPlusRow *row);

    QStringList m_onYourPlate;
    QList<VelmoPlusModule> m_modules;
    QHash<QUuid, VelmoPlusSection> m_previews;
    QSet<QUuid> m_previewing;
    QHash<QUuid, QString> m_previewErrors;
    bool m_canPreview = false;
    bool m_checkingKey = false;
    // Only the latest read counts: a sheet shown again asks afresh.
    quint64 m_keyChecks = 0;
    std::shared_ptr<const ChatProvider> m_provider;

    QWidget *m_keyNotice = nullptr;
    QWidget *m_startersCard = nullptr;
    QWidget *m_chips = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QHash<QUuid, VelmoPlusRow *> m_rows;
    QToolButton *m_addMenu = nullptr;
};

} // namespace velmo
