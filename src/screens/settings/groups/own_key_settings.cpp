/*
 * Lets the user pick a cloud provider, read how to get a key, see the saved key masked, and type,
 * validate and store a new key. The typed key lives in the view, not here: each edit goes to the
 * view, and refresh copies it back only when the two differ. Reading the saved key and validating
 * run as detached tasks off the main thread and come back through QPointer guards. A generation
 * counter drops a read that a newer one has overtaken. A validation result stays until the
 * provider changes or a new check starts, and every result except mismatch goes on to storing the
 * key.
 */
#include "screens/settings/groups/own_key_settings.h"

#include "foundation/detached_task.h"
#include "foundation/keychain/keychain_store.h"
#include "screens/common/components/busy_indicator.h"
#include "screens/common/layout_clearing.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_view.h"

#include <QComboBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using CloudProviderKit::ValidationResult;
using Kind = ValidationResult::Kind;

namespace {

// The stored key of a provider, masked; none when nothing readable is kept.
std::optional<QString> readMaskedKey(AIProvider provider)
{
    // Runs on a worker thread, started from readSavedKey. A missing entry gives no key.
    const std::optional<QByteArray> stored = KeychainStore::read(keychainAccount(provider));
    if (!stored)
        return std::nullopt;
    const QString text = QString::fromUtf8(*stored);
    // Bytes that are no UTF-8 text count as no key.
    if (text.isEmpty() || text.toUtf8() != *stored)
        return std::nullopt;
    // Only the masked form leaves this function, so the widget never holds the full stored key.
    return CloudProviderKit::maskedKey(text);
}

// Blanks and line breaks go from both ends.
QString trimmedKey(const QString &key)
{
    // Used both to decide whether Save is enabled and for the key that is checked and stored, so
    // the two always agree.
    return key.trimmed();
}

} // namespace

OwnKeySettings::OwnKeySettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_provider(new QComboBox(this))
    , m_help(new QLabel(this))
    , m_steps(SettingsRows::caption({}, this))
    , m_savedValue(new QLabel(this))
    , m_key(new QLineEdit(this))
    , m_save(new QPushButton(this))
    , m_busy(busyIndicator(this))
    , m_resultBox(new QWidget(this))
{
    setObjectName(u"ownKeySettings"_s);
    m_provider->setObjectName(u"providerPicker"_s);
    m_help->setObjectName(u"keyHelpLink"_s);
    m_steps->setObjectName(u"keySteps"_s);
    m_savedValue->setObjectName(u"savedKey"_s);
    m_key->setObjectName(u"providerKeyField"_s);
    m_save->setObjectName(u"saveKeyButton"_s);
    m_busy->setObjectName(u"keyCheckBusy"_s);
    m_resultBox->setObjectName(u"keyValidationBox"_s);
    // The picker rows follow the order of providers, so a picker index maps straight back with
    // providers[index].
    for (AIProvider provider : providers)
        m_provider->addItem(providerLabel(provider) + CloudProviderKit::recommendationSuffix(provider));
    m_help->setOpenExternalLinks(true);
    m_help->setTextFormat(Qt::RichText);
    m_key->setEchoMode(QLineEdit::Password);
    m_savedValue->setTextFormat(Qt::PlainText);
    // The result box gets an empty horizontal layout, which rebuildResult clears and fills again.
    new QHBoxLayout(m_resultBox);
    m_resultBox->layout()->setContentsMargins(0, 0, 0, 0);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(SettingsRows::labelledRow(u"Provider"_s, m_provider, this));
    column->addWidget(SettingsRows::caption(
        u"Anthropic (Claude): Recommended — the only model that never missed a real message in our testing. "
        "OpenAI (GPT): Strong alternative — very close, but occasionally missed a real item."_s,
        this));
    column->addWidget(m_help);
    column->addWidget(m_steps);
    m_savedRow = SettingsRows::labelledRow(u"Saved key"_s, m_savedValue, this);
    column->addWidget(m_savedRow);
    column->addWidget(m_key);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_save);
    buttonRow->addWidget(m_busy);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    column->addWidget(m_resultBox);

    // Writes the chosen provider through the view's binding. The extra callback drops the old
    // validation result and redraws it, through a QPointer in case this widget is gone by then. An
    // index of -1 is ignored.
    connect(m_provider, &QComboBox::currentIndexChanged, this,
            [write = view.bind(&VelmoSettings::provider, [self = QPointer(this)] {
                 if (self) {
                     self->m_keyValidation.reset();
                     self->rebuildResult();
                 }
             })](int index) {
                if (index >= 0)
                    write(providers[index]);
            });
    // Every change, typed or pasted, goes to the view first, then refresh redraws the Save button.
    // refresh's own setText is signal-blocked, so this does not loop.
    connect(m_key, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_view.setProviderKey(text);
        refresh();
    });
    connect(m_save, &QPushButton::clicked, this, &OwnKeySettings::startKeyValidation);
    connect(&view, &SettingsView::changed, this, &OwnKeySettings::refresh);
    refresh();
}

QString OwnKeySettings::providerLabel(AIProvider provider)
{
    switch (provider) {
    case AIProvider::perplexity: return u"Perplexity"_s;
    case AIProvider::anthropic: return u"Anthropic (Claude)"_s;
    case AIProvider::openai: return u"OpenAI (GPT)"_s;
    case AIProvider::gemini: return u"Google (Gemini)"_s;
    }
    // Reached only for a value outside the four cases, and gives an empty label.
    return {};
}

QStringList OwnKeySettings::keySteps(AIProvider provider)
{
    // The first step shows only the host of the help URL, not the full address.
    const QString host = CloudProviderKit::keyHelpURL(provider).host();
    switch (provider) {
    case AIProvider::perplexity:
        return {u"Open "_s + host + u" and sign in."_s, u"Go to Settings → the “API” tab and add credit."_s,
                u"Click Generate to create a key."_s, u"Copy the key (shown once) and paste it above."_s};
    case AIProvider::anthropic:
        return {u"Open "_s + host + u" and sign in (or create an account)."_s,
                u"Add a payment method under Billing — the API is pay-as-you-go."_s,
                u"Go to Settings → API keys → Create Key."_s, u"Copy the key (shown once) and paste it above."_s};
    case AIProvider::openai:
        return {u"Open "_s + host + u" and sign in."_s, u"Add a payment method under Billing."_s,
                u"Go to API keys → Create new secret key."_s, u"Copy the key (shown once) and paste it above."_s};
    case AIProvider::gemini:
        return {u"Open "_s + host + u" and sign in with your Google account."_s,
                u"Click Get API key → Create API key (inside a project)."_s, u"Copy the key and paste it above."_s};
    }
    return {};
}

QString OwnKeySettings::validationText(const ValidationResult &result, AIProvider chosen)
{
    switch (result.kind) {
    case Kind::ok: return u"Key works — validated with "_s + providerLabel(chosen) + u"."_s;
    case Kind::emptyOrShort: return u"That key looks too short."_s;
    case Kind::unauthorized: return providerLabel(chosen) + u" rejected this key. Check it's active and has credit."_s;
    case Kind::failed: return u"Couldn't validate: "_s + result.message;
    // The message names both providers: the one the key looks like and the one selected.
    case Kind::mismatch:
        return u"This looks like a "_s + providerLabel(result.looksLike) + u" key, but "_s
            + providerLabel(result.expected) + u" is selected. Pick "_s + providerLabel(result.looksLike)
            + u" above, or paste a "_s + providerLabel(result.expected) + u" key."_s;
    }
    return {};
}

void OwnKeySettings::refresh()
{
    const AIProvider provider = m_view.settings().provider;
    {
        const QSignalBlocker blocker(m_provider);
        // Selects the stored provider with the picker's signals blocked, so selecting it does not
        // write the provider back.
        m_provider->setCurrentIndex(
            int(std::find(std::begin(providers), std::end(providers), provider) - std::begin(providers)));
    }
    // The help link, steps, placeholder, saved key and result are rebuilt only when the provider
    // differs from the one last shown. Ordinary refreshes after each keystroke therefore do not
    // read the keychain again.
    if (m_shownProvider != provider) {
        m_shownProvider = provider;
        const QString label = providerLabel(provider);
        // The URL is fully encoded and the label HTML-escaped, because the help label renders rich
        // text.
        m_help->setText(u"<a href=\"%1\">Get your %2 key →</a>"_s.arg(
            CloudProviderKit::keyHelpURL(provider).toString(QUrl::FullyEncoded), label.toHtmlEscaped()));
        QStringList numbered;
        const QStringList steps = keySteps(provider);
        // Steps are numbered from 1, one per line.
        for (qsizetype i = 0; i < steps.size(); ++i)
            numbered.append(QString::number(i + 1) + u". "_s + steps.at(i));
        m_steps->setText(numbered.join(u'\n'));
        m_key->setPlaceholderText(u"Paste your "_s + label + u" API key"_s);
        readSavedKey();
        rebuildResult();
    }
    // Copies the view's key into the field only when they differ, so text the user is typing is
    // not reset.
    if (m_key->text() != m_view.providerKey()) {
        const QSignalBlocker blocker(m_key);
        m_key->setText(m_view.providerKey());
    }
    // Qt shows a doubled ampersand as a single "&", because a single one marks a keyboard
    // shortcut.
    m_save->setText(m_validating ? u"Validating…"_s : u"Save && validate"_s);
    // Save needs a key that is not only blanks, and no check already running.
    m_save->setEnabled(!m_validating && !trimmedKey(m_view.providerKey()).isEmpty());
    m_busy->setVisible(m_validating);
    // The saved-key row stays hidden until a read finds a readable key.
    m_savedRow->setVisible(m_savedKey.has_value());
    m_savedValue->setText(m_savedKey.value_or(QString()));
}

void OwnKeySettings::readSavedKey()
{
    // The keychain may block on an unlock prompt: never on the main thread.
    const int generation = ++m_readGeneration;
    const AIProvider provider = m_view.settings().provider;
    startDetached(u"settings saved key read"_s, [self = QPointer(this), provider, generation]() -> QCoro::Task<> {
        const std::optional<QString> masked = co_await QtConcurrent::run(readMaskedKey, provider);
        // Drops the result if the widget is gone or a newer read has started since.
        if (!self || generation != self->m_readGeneration)
            co_return;
        self->m_savedKey = masked;
        self->refresh();
        emit self->savedKeyLoaded();
    });
}

void OwnKeySettings::rebuildResult()
{
    QLayout *row = m_resultBox->layout();
    // Removes the previous status label, so at most one result shows.
    clearLayout(row);
    m_resultBox->setVisible(m_keyValidation.has_value());
    if (!m_keyValidation)
        return;
    // Orange triangle by default, kept for emptyOrShort and mismatch. Failed stays orange but uses
    // a network symbol.
    QString symbol = u"exclamationmark.triangle.fill"_s;
    SystemColor colour = SystemColor::Orange;
    switch (m_keyValidation->kind) {
    case Kind::ok: symbol = u"checkmark.seal.fill"_s; colour = SystemColor::Green; break;
    case Kind::unauthorized: symbol = u"xmark.seal.fill"_s; colour = SystemColor::Red; break;
    case Kind::failed: symbol = u"wifi.exclamationmark"_s; break;
    case Kind::emptyOrShort:
    case Kind::mismatch: break;
    }
    // The text names the provider selected now. That is the one that was checked, because changing
    // the provider resets the result.
    row->addWidget(SettingsRows::statusLabel(symbol, validationText(*m_keyValidation, m_view.settings().provider),
                                             colour, u"keyValidation"_s, m_resultBox));
}

void OwnKeySettings::startKeyValidation()
{
    const QString key = trimmedKey(m_view.providerKey());
    const AIProvider provider = m_view.settings().provider;
    // Ignores a blank key and any press while a check is running.
    if (key.isEmpty() || m_validating)
        return;
    // Sets the flag and clears the last result before refresh, so the button reads Validating… and
    // is disabled at once.
    m_validating = true;
    m_keyValidation.reset();
    rebuildResult();
    refresh();
    // The key and provider are copied into the task, so later typing or a provider change does not
    // alter what is checked or stored.
    startDetached(u"settings key check"_s, [self = QPointer(this), key, provider]() -> QCoro::Task<> {
        const ValidationResult result = co_await CloudProviderKit::validateKey(key, provider);
        if (!self)
            co_return;
        self->m_validating = false;
        self->m_keyValidation = result;
        self->rebuildResult();
        self->refresh();
        // A mismatch stops here and stores nothing, which leaves the key typed for another try.
        if (result.kind == Kind::mismatch) {
            emit self->validationFinished();
            co_return;
        }
        // Stored under the provider chosen at the press, off the main thread.
        const Result<void, QString> stored =
            co_await QtConcurrent::run([key, provider] { return VelmoSettings::storeProviderKey(key, provider); });
        if (!self)
            co_return;
        SettingsView &view = self->m_view;
        if (stored) {
            // Clears the typed key in the view only after a successful store.
            view.setProviderKey({});
            view.setNote(u"Key saved to the keyring ("_s + CloudProviderKit::maskedKey(key) + u")."_s);
        } else {
            // The typed key stays so the user can try again.
            view.setNote(u"Couldn't save the key to the keyring: "_s + stored.error());
        }
        // Reads the saved key again so the masked row shows what was just stored, then calls the
        // view's settingsChanged.
        self->readSavedKey();
        view.settingsChanged();
        // On this path validationFinished comes after the store; on a mismatch it comes straight
        // after the result.
        emit self->validationFinished();
    });
}

} // namespace velmo
