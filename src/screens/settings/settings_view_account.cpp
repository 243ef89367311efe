// The account's two destructive confirmations, opened by the Account and
// the About & data groups.
#include "screens/settings/settings_view.h"

#include "app_state/state/app_state.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/style/text_styles.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

QDialog *makeAlert(QWidget *parent, const QString &objectName, const QString &title, const QString &message)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    // Sized to what it holds, also when a notice shows up under the word:
    // the wrapped lines would otherwise be squeezed over each other.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto *heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    applyTextStyle(heading, TextStyle::Headline);
    auto *body = new QLabel(message, dialog);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(body);
    return dialog;
}

QPushButton *addButton(QDialogButtonBox *box, const QString &text, QDialogButtonBox::ButtonRole role,
                       const QString &objectName)
{
    QPushButton *button = box->addButton(text, role);
    button->setObjectName(objectName);
    if (role == QDialogButtonBox::DestructiveRole)
        applyColorTone(button, SystemColor::Red);
    return button;
}

} // namespace

QDialog *SettingsView::eraseConfirm() const
{
    return m_eraseConfirm;
}

QDialog *SettingsView::deleteAccountAlert() const
{
    return m_deleteAccountAlert;
}

void SettingsView::openEraseConfirm(OutcomeNotice *notice)
{
    if (m_eraseConfirm) {
        m_eraseConfirm->raise();
        return;
    }
    QDialog *dialog = makeAlert(this, u"eraseConfirm"_s, u"Delete all your Velmo data?"_s,
                                u"This deletes all your velmoed items, velmos, and tasks. This cannot be undone."_s);
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *erase = addButton(box, u"Delete everything"_s, QDialogButtonBox::DestructiveRole, u"eraseEverything"_s);
    QPushButton *cancel = addButton(box, u"Cancel"_s, QDialogButtonBox::RejectRole, u"eraseCancel"_s);
    cancel->setDefault(true);
    dialog->layout()->addWidget(box);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(erase, &QPushButton::clicked, dialog, [this, dialog, notice = QPointer<OutcomeNotice>(notice)] {
        runAction(u"settings erase data"_s, notice, {u"All Velmo data deleted."_s},
                  [](AppState &state) { return state.deleteAllData(); });
        dialog->accept();
    });
    m_eraseConfirm = dialog;
    dialog->open();
}

void SettingsView::openDeleteAccountConfirm()
{
    m_deleteAccountText.clear();
    if (m_deleteAccountAlert) {
        m_deleteAccountAlert->findChild<QLineEdit *>()->clear();
        m_deleteAccountAlert->raise();
        return;
    }
    QDialog *dialog = makeAlert(
        this, u"deleteAccountAlert"_s, u"Permanently delete your Velmo account?"_s,
        u"This deletes your account and every piece of data attached to it — items, velmos, tasks, events and your "
        "profile. You will be signed out on all devices. This cannot be undone.\n\nType DELETE to confirm."_s);
    auto *word = new QLineEdit(dialog);
    word->setObjectName(u"deleteAccountWord"_s);
    word->setPlaceholderText(u"Type DELETE"_s);
    dialog->layout()->addWidget(word);
    // A failed deletion is told here, and the alert stays for another try.
    auto *notice = new OutcomeNotice(dialog);
    notice->setObjectName(u"deleteAccountNotice"_s);
    dialog->layout()->addWidget(notice);
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *remove = addButton(box, u"Delete my account"_s, QDialogButtonBox::DestructiveRole,
                                    u"deleteAccountConfirm"_s);
    // An alert opened while a deletion runs takes no second one.
    remove->setEnabled(!m_state.isDeletingAccount());
    QPushButton *cancel = addButton(box, u"Cancel"_s, QDialogButtonBox::RejectRole, u"deleteAccountCancel"_s);
    cancel->setDefault(true);
    dialog->layout()->addWidget(box);
    connect(word, &QLineEdit::textEdited, this, [this](const QString &text) { m_deleteAccountText = text; });
    connect(cancel, &QPushButton::clicked, dialog, [this, dialog] {
        m_deleteAccountText.clear();
        dialog->reject();
    });
    connect(remove, &QPushButton::clicked, dialog, [this, dialog, word, notice] {
        word->clear();
        if (!confirmDeleteAccount(notice))
            dialog->accept();
    });
    m_deleteAccountAlert = dialog;
    dialog->open();
}

bool SettingsView::confirmDeleteAccount(OutcomeNotice *notice)
{
    // The exact word, nothing trimmed: "delete" or " DELETE" delete nothing.
    // A second deletion while one runs, asked here or in another view, could
    // only fail once the first is done, and say the account still exists.
    const bool confirmed = m_deleteAccountText == u"DELETE" && !m_state.isDeletingAccount();
    m_deleteAccountText.clear();
    if (!confirmed)
        return false;
    runAction(
        u"settings delete account"_s, notice, {u"Your account and all data have been permanently deleted."_s},
        [](AppState &state) { return state.deleteAccount(); },
        [self = QPointer<SettingsView>(this)](bool deleted) {
            // Gone, the account leaves nothing to confirm; kept, the alert
            // shows why.
            if (self && deleted && self->m_deleteAccountAlert)
                self->m_deleteAccountAlert->accept();
        });
    return true;
}

void SettingsView::updateDeleteAccountAlert()
{
    if (m_deleteAccountAlert)
        m_deleteAccountAlert->findChild<QPushButton *>(u"deleteAccountConfirm"_s)
            ->setEnabled(!m_state.isDeletingAccount());
}

} // namespace velmo
