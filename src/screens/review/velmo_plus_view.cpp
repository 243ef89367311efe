/*
 * Runs the sheet that edits the stored list of custom digest sections and previews one section
 * with the user's own key. Every edit copies m_modules, changes the copy and hands it to
 * setModules, which stores a list that differs and then calls refresh. refresh brings the key
 * notice, the add menu, the starter chips and the section rows in line with that list. Rows are
 * kept by section id in m_rows and reused across refreshes, so a row's widgets survive reorders
 * and edits. Key reads and previews run as coroutines whose tasks are dropped. A QPointer to the
 * sheet, and for key reads a counter, decide whether a late result is still applied.
 */
#include "screens/review/velmo_plus_view.h"

#include "ai/chat_provider.h"
#include "digest/complete_on_main_actor.h"
#include "digest/velmo_plus_runner.h"
#include "digest/velmo_plus_store.h"
#include "foundation/time/clock.h"
#include "records/uuid_text.h"
#include "screens/common/components/rounded_panel.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/logging_p.h"
#include "screens/review/velmo_plus_row_p.h"
#include "screens/review/velmo_plus_template_texts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Shown under a section's row whenever previewVelmoPlusModule yields no section, whatever the
// cause.
const QString previewFailedText = u"Couldn't generate a preview \u2014 check your key/connection."_s;

// Gives a word-wrapped label with the given text style; callers add tone and object names
// themselves.
QLabel *styledLabel(const QString &text, TextStyle style, TextEmphasis emphasis = {})
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    applyTextStyle(label, style, emphasis);
    return label;
}

// The preview's model call: the user's own key, booked like the digest's.
QCoro::Task<Result<QString, VelmoPlusCallFailure>> completeWithOwnKey(ChatProviderPtr provider, QString systemPrompt,
                                                                      QString userPrompt)
{
    // The prompts and the provider are moved into completeOnMainActor, and a successful reply's
    // text is returned unchanged.
    const ProviderResult<QString> reply =
        co_await completeOnMainActor(std::move(systemPrompt), std::move(userPrompt), std::move(provider));
    if (reply.ok())
        co_return reply.value();
    // The kind and status only: a vendor's error body stays out of the log.
    const ProviderError error = reply.error();
    // The kind is written as the enum's integer value, e.g. kind 2 with status 401 logs "own-key
    // preview failed (kind 2, HTTP 401)".
    co_return VelmoPlusCallFailure{u"own-key preview failed (kind %1, HTTP %2)"_s.arg(int(error.kind())).arg(error.status())};
}

// Runs apart from the sheet, which may close meanwhile: the call still
// completes and is booked; its result is then dropped.
QCoro::Task<> previewApart(QPointer<VelmoPlusView> sheet, VelmoPlusModule module, QStringList plate,
                           ChatProviderPtr provider)
{
    // The C locale gives English day and month names whatever the user's locale, so the date text
    // handed to the prompt does not vary with system settings.
    const QString date = QLocale::c().toString(Clock::current().localNow(), u"dddd, MMMM d, yyyy"_s);
    // The completion captures the provider by value, so it does not depend on the sheet's
    // m_provider, which refreshProviderState may reset while the call runs.
    const VelmoPlusCompletion complete = [provider](QString systemPrompt, QString userPrompt) {
        return completeWithOwnKey(provider, std::move(systemPrompt), std::move(userPrompt));
    };
    // Awaited to its end even when the sheet has closed; only the hand-back below depends on the
    // sheet.
    const std::optional<VelmoPlusSection> section = co_await previewVelmoPlusModule(module, date, plate, 0, complete);
    // The QPointer is null once the sheet is destroyed, so a late result is dropped instead of
    // reaching a deleted object.
    if (sheet)
        sheet->finishPreview(module.id, section);
}

// Two sections count as the same starter only when both template and text match, e.g. a Stocks
// starter and a Stocks section with a different blank give different keys, so the starter is still
// offered.
QString moduleKey(const VelmoPlusModule &module)
{
    return storedText(module.template_) + u'|' + module.blank;
}

} // namespace

// The caller's plate lines serve only as context for previews; the module list comes from storage.
VelmoPlusView::VelmoPlusView(QStringList onYourPlate, QWidget *parent)
    : QDialog(parent)
    , m_onYourPlate(std::move(onYourPlate))
    , m_modules(loadVelmoPlusModules())
{
    setObjectName(u"velmoPlusView"_s);
    setWindowTitle(u"Velmo Plus"_s);
    setModal(true);
    setFixedSize(540, 640);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 12, 18, 12);
    auto *title = new QWidget;
    auto *titleLine = new QHBoxLayout(title);
    titleLine->setContentsMargins(0, 0, 0, 0);
    // The symbol follows the title's font size and colour.
    auto *sparkles = new SymbolView(u"sparkles"_s, 0);
    auto *titleText = new QLabel(u"Velmo Plus"_s);
    for (QWidget *part : {static_cast<QWidget *>(sparkles), static_cast<QWidget *>(titleText)}) {
        applyTextStyle(part, TextStyle::Title3, {QFont::Bold});
        applyAccentTone(part);
        titleLine->addWidget(part);
    }
    header->addWidget(title);
    header->addStretch();
    auto *done = new QPushButton(u"Done"_s);
    done->setObjectName(u"doneButton"_s);
    // As the default button, Done closes the sheet through accept when Return is pressed.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    page->addLayout(header);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    page->addWidget(divider);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"velmoPlusScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(buildIntro());
    column->addWidget(buildStarters());
    // Rows go into this inner layout, between the starters card and the add menu; refreshRows
    // positions them by index within it alone.
    m_rowsColumn = new QVBoxLayout;
    m_rowsColumn->setSpacing(14);
    column->addLayout(m_rowsColumn);
    column->addWidget(buildAddMenu(), 0, Qt::AlignLeading);
    auto *footer = styledLabel(u"Each morning, your enabled modules run in one batched call as part of your velmo and "
                               u"appear as their own sections. Freeform instructions use your own BYOK key, so usage "
                               u"is your cost."_s,
                               TextStyle::Caption2);
    footer->setObjectName(u"footer"_s);
    footer->setContentsMargins(0, 4, 0, 0);
    applyTone(footer, TextTone::Tertiary);
    column->addWidget(footer);
    column->addStretch();
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    // Must stay last: the refresh it triggers uses m_keyNotice, m_addMenu, m_startersCard, m_chips
    // and m_rowsColumn, all set above, and fills the rows for the loaded modules. The first
    // showEvent starts another key read, which makes this one stale.
    refreshProviderState();
}

VelmoPlusView::~VelmoPlusView() = default;

QWidget *VelmoPlusView::buildIntro()
{
    auto *card = new RoundedPanel(accentFill(0.05), 10, 12, 4);
    card->setObjectName(u"introCard"_s);
    card->layout()->addWidget(
        styledLabel(u"Your own daily AI velmoing modules."_s, TextStyle::Subheadline, {QFont::DemiBold}));
    QLabel *about = styledLabel(u"Start from a template and fill in the blank, or add a Custom instruction. Preview "
                                u"what tomorrow's velmo would say, then leave it on."_s,
                                TextStyle::Caption);
    applyTone(about, TextTone::Secondary);
    card->layout()->addWidget(about);

    // Shown by refresh only when no key could be read, and kept hidden while the read is still
    // running.
    m_keyNotice = new QWidget;
    m_keyNotice->setObjectName(u"keyNotice"_s);
    auto *noticeLine = new QHBoxLayout(m_keyNotice);
    noticeLine->setContentsMargins(0, 2, 0, 0);
    auto *key = new SymbolView(u"key"_s, 0);
    QLabel *text = styledLabel(u"Module preview runs on your own API key. Turn on \u201CAdvanced: use your own API "
                               u"key\u201D in Settings and add one \u2014 preview does not yet run on Velmo\u2019s "
                               u"managed key."_s,
                               TextStyle::Caption);
    applyTextStyle(key, TextStyle::Caption);
    for (QWidget *part : {static_cast<QWidget *>(key), static_cast<QWidget *>(text)})
        applyColorTone(part, SystemColor::Orange);
    noticeLine->addWidget(key, 0, Qt::AlignTop);
    noticeLine->addWidget(text, 1);
    card->layout()->addWidget(m_keyNotice);
    return card;
}

QWidget *VelmoPlusView::buildStarters()
{
    auto *card = new RoundedPanel(accentFill(0.04), 10, 12, 8);
    card->setObjectName(u"startersCard"_s);
    QLabel *title = styledLabel(u"Starters"_s, TextStyle::Subheadline, {QFont::DemiBold});
    applyAccentTone(title);
    card->layout()->addWidget(title);
    QLabel *about = styledLabel(u"One tap to add \u2014 customize or preview after."_s, TextStyle::Caption);
    applyTone(about, TextTone::Secondary);
    card->layout()->addWidget(about);
    // Chips are rebuilt by refreshStarters; the stretch added here stays after them, so they pack
    // to the leading edge.
    m_chips = new QWidget;
    auto *chipLine = new QHBoxLayout(m_chips);
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(8);
    chipLine->addStretch();
    card->layout()->addWidget(m_chips);
    // Kept so refreshStarters can hide the whole card when no starter is left to offer.
    m_startersCard = card;
    return card;
}

QWidget *VelmoPlusView::buildAddMenu()
{
    m_addMenu = new QToolButton;
    m_addMenu->setObjectName(u"addModuleMenu"_s);
    m_addMenu->setText(u"Add module"_s);
    m_addMenu->setIcon(symbolIcon(u"plus.circle"));
    m_addMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addMenu->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_addMenu);
    // One action per stored template case, each named by the case's raw stored text.
    for (const auto &[kind, raw] : StoredEnumCases<VelmoPlusTemplate>::cases) {
        QAction *action = menu->addAction(menuTitle(kind));
        action->setObjectName(QString::fromLatin1(raw));
        connect(action, &QAction::triggered, this, [this, kind = kind] { addModule(kind); });
    }
    m_addMenu->setMenu(menu);
    return m_addMenu;
}

VelmoPlusRow *VelmoPlusView::makeRow(const VelmoPlusModule &module)
{
    const QUuid id = module.id;
    // Handlers capture the section id, not the module, so they act on the list entry as it is when
    // they fire; the drop callback answers whether the drop was taken.
    auto *row = new VelmoPlusRow(module, [this, id](const QStringList &texts) { return dropModule(texts, id); });
    connect(row, &VelmoPlusRow::enabledChanged, this,
            [this, id](bool enabled) { editModule(id, [enabled](VelmoPlusModule &m) { m.enabled = enabled; }); });
    connect(row, &VelmoPlusRow::blankEdited, this,
            [this, id](const QString &blank) { editModule(id, [&blank](VelmoPlusModule &m) { m.blank = blank; }); });
    connect(row, &VelmoPlusRow::removeRequested, this, [this, id] { removeModule(id); });
    // The module is looked up at click time so the preview uses the latest template and text, not
    // those the row was built with; an id no longer listed does nothing.
    connect(row, &VelmoPlusRow::previewRequested, this, [this, id] {
        for (const VelmoPlusModule &module : std::as_const(m_modules)) {
            if (module.id == id) {
                runPreview(module);
                return;
            }
        }
    });
    return row;
}

void VelmoPlusView::addModule(VelmoPlusTemplate kind)
{
    // A seventh section would show here but never be stored.
    if (m_modules.size() >= maxVelmoPlusModules)
        return;
    // Appends at the end with a fresh id and the template's default text, e.g. a horoscope section
    // starts with empty text.
    QList<VelmoPlusModule> modules = m_modules;
    modules.append({QUuid::createUuid(), kind, defaultText(kind), true});
    setModules(modules);
}

void VelmoPlusView::addStarter(const VelmoPlusModule &starter)
{
    if (m_modules.size() >= maxVelmoPlusModules)
        return;
    QList<VelmoPlusModule> modules = m_modules;
    // The starter keeps its id and text and only enabled is forced on, so availableStarters then
    // finds its key and drops its chip.
    VelmoPlusModule copy = starter;
    copy.enabled = true;
    modules.append(copy);
    setModules(modules);
}

void VelmoPlusView::removeModule(const QUuid &id)
{
    QList<VelmoPlusModule> modules = m_modules;
    // The stored preview is forgotten with the section; a preview still running for it ends in
    // finishPreview, which then finds no row to refresh.
    modules.removeIf([&id](const VelmoPlusModule &module) { return module.id == id; });
    m_previews.remove(id);
    setModules(modules);
}

bool VelmoPlusView::dropModule(const QStringList &texts, const QUuid &target)
{
    // An empty drop payload carries no id to move.
    if (texts.isEmpty())
        return false;
    const auto indexOf = [this](auto matches) -> qsizetype {
        const auto found = std::find_if(m_modules.cbegin(), m_modules.cend(), matches);
        return found == m_modules.cend() ? -1 : found - m_modules.cbegin();
    };
    const QString dropped = texts.first();
    // The dragged section is found by comparing the text form of its id with the first dropped
    // text; the target is found by id directly.
    const qsizetype from = indexOf([&dropped](const VelmoPlusModule &m) { return uuidText(m.id) == dropped; });
    const qsizetype to = indexOf([&target](const VelmoPlusModule &m) { return m.id == target; });
    if (from < 0 || to < 0)
        return false;
    moveModule(from, to);
    return true;
}

void VelmoPlusView::moveModule(qsizetype from, qsizetype to)
{
    // The same index twice, or either index outside the list, leaves the list unchanged and stores
    // nothing.
    if (from == to || from < 0 || to < 0 || from >= m_modules.size() || to >= m_modules.size())
        return;
    // For [A,B,C,D], moving 0 to 2 gives [B,C,A,D], A after its target C; moving 3 to 1 gives
    // [A,D,B,C], D before its target B.
    QList<VelmoPlusModule> modules = m_modules;
    // Taking the section out shifts the later ones up by one, which lands it
    // right after the target when it came from above.
    modules.move(from, to);
    setModules(modules);
}

QList<VelmoPlusModule> VelmoPlusView::availableStarters() const
{
    // Holds every current section's key, so a starter already added, or a hand-made section with
    // the same template and text, hides that starter.
    QSet<QString> present;
    for (const VelmoPlusModule &module : m_modules)
        present.insert(moduleKey(module));
    QList<VelmoPlusModule> starters = starterVelmoPlusModules();
    starters.removeIf([&present](const VelmoPlusModule &starter) { return present.contains(moduleKey(starter)); });
    return starters;
}

QString VelmoPlusView::starterTitle(const VelmoPlusModule &starter)
{
    // Two starters are named by the start of their text instead of by their template's menu title;
    // any other starter uses the menu title.
    for (const QString &title : {u"Word of the day"_s, u"On this day"_s}) {
        if (starter.blank.startsWith(title))
            return title;
    }
    return menuTitle(starter.template_);
}

QString VelmoPlusView::clampInstruction(const QString &text)
{
    // Counts user-perceived characters, so a flag or an accented letter built from several code
    // points counts once and is never cut apart.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary after the start ends one grapheme; toNextBoundary returns -1 past the end,
    // which stops the loop.
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        // On the 280th boundary the text is cut at that boundary; with exactly 280 graphemes the
        // cut keeps all of it, and shorter text comes back whole.
        if (++count == maxInstructionLength)
            return text.left(end);
    }
    return text;
}

void VelmoPlusView::runPreview(const VelmoPlusModule &module)
{
    // The key read when the sheet showed; none yet while the keychain is
    // still asked.
    if (!m_provider)
        return;
    // Marks the row as running and clears its last error; a preview it already shows stays, and
    // only a new success replaces it.
    m_previewing.insert(module.id);
    m_previewErrors.remove(module.id);
    if (VelmoPlusRow *row = m_rows.value(module.id))
        refreshPreview(row);
    // Dropping the task leaves the coroutine running to its end.
    auto task = previewApart(QPointer<VelmoPlusView>(this), module, m_onYourPlate, m_provider);
    Q_UNUSED(task);
}

void VelmoPlusView::finishPreview(const QUuid &id, const std::optional<VelmoPlusSection> &section)
{
    // A null section means the preview failed; an earlier successful preview, if any, is kept next
    // to the new error.
    m_previewing.remove(id);
    if (section)
        m_previews.insert(id, *section);
    else
        m_previewErrors.insert(id, previewFailedText);
    // The row may be gone if the section was removed meanwhile.
    if (VelmoPlusRow *row = m_rows.value(id))
        refreshPreview(row);
}

void VelmoPlusView::showEvent(QShowEvent *event)
{
    // Each showing drops the previous provider and reads the key again, so a key changed in
    // Settings while the sheet was hidden is picked up.
    refreshProviderState();
    QDialog::showEvent(event);
}

void VelmoPlusView::setModules(QList<VelmoPlusModule> modules)
{
    // Equal lists return before saving, so an edit that changes nothing, such as a switch set to
    // its current value, neither stores nor refreshes.
    if (modules == m_modules)
        return;
    m_modules = std::move(modules);
    // Stored before the widgets refresh, so storage matches the sheet even if the sheet is closed
    // right after.
    saveVelmoPlusModules(m_modules);
    refresh();
}

void VelmoPlusView::editModule(const QUuid &id, const std::function<void(VelmoPlusModule &)> &edit)
{
    QList<VelmoPlusModule> modules = m_modules;
    // Every entry with the id gets the edit; an id no longer listed leaves the copy equal, and
    // setModules then does nothing.
    for (VelmoPlusModule &module : modules) {
        if (module.id == id)
            edit(module);
    }
    setModules(modules);
}

void VelmoPlusView::refreshProviderState()
{
    // Asked afresh on each showing, not on every keystroke.
    m_provider.reset();
    m_canPreview = false;
    m_checkingKey = true;
    // The notice and the rows first show the waiting state, before the read completes.
    refresh();
    // Dropping the task leaves the read running; the sheet may close first.
    auto task = checkKey(++m_keyChecks);
    Q_UNUSED(task);
}

QCoro::Task<> VelmoPlusView::checkKey(quint64 check)
{
    // Guards against the sheet being destroyed while the read is awaited.
    const QPointer<VelmoPlusView> self(this);
    ChatProviderPtr provider = co_await ownKeyChatProvider(VelmoSettings::load());
    // A read whose number is no longer the latest was overtaken by a newer showing and is
    // discarded, so an older answer never overwrites a newer one.
    if (!self || check != m_keyChecks)
        co_return;
    m_checkingKey = false;
    m_provider = std::move(provider);
    // Previews are allowed only when a provider came back; a null result makes the key notice
    // appear.
    m_canPreview = m_provider != nullptr;
    refresh();
}

void VelmoPlusView::refresh()
{
    // No notice before the keychain has answered: the key may well be there.
    m_keyNotice->setVisible(!m_canPreview && !m_checkingKey);
    // At the limit the menu is disabled with a tooltip naming the limit, and refreshStarters
    // disables the chips the same way.
    const bool full = m_modules.size() >= maxVelmoPlusModules;
    m_addMenu->setEnabled(!full);
    m_addMenu->setToolTip(full ? u"Up to %1 modules"_s.arg(maxVelmoPlusModules) : QString());
    refreshStarters();
    refreshRows();
}

void VelmoPlusView::refreshStarters()
{
    const QList<VelmoPlusModule> starters = availableStarters();
    m_startersCard->setVisible(!starters.isEmpty());
    // Old chips go later: this may run inside one's click.
    for (QToolButton *chip : m_chips->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        chip->hide();
        // Unparenting takes the chip out of its layout at once, while the deletion waits for the
        // event loop.
        chip->setParent(nullptr);
        chip->deleteLater();
    }
    auto *chipLine = static_cast<QHBoxLayout *>(m_chips->layout());
    const bool full = m_modules.size() >= maxVelmoPlusModules;
    for (qsizetype i = 0; i < starters.size(); ++i) {
        // Copied so each click lambda holds its own starter after this list is gone.
        const VelmoPlusModule starter = starters.at(i);
        auto *chip = new QToolButton;
        chip->setObjectName(u"starterChip"_s);
        chip->setText(starterTitle(starter));
        chip->setIcon(symbolIcon(u"plus.circle.fill"));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setEnabled(!full);
        connect(chip, &QToolButton::clicked, this, [this, starter] { addStarter(starter); });
        // Inserted by index so the chips keep the order of availableStarters, ahead of the
        // stretch.
        chipLine->insertWidget(int(i), chip);
    }
}

void VelmoPlusView::refreshRows()
{
    // Holds the ids of the current sections; any row whose id is missing here is torn down.
    QSet<QUuid> listed;
    for (const VelmoPlusModule &module : std::as_const(m_modules))
        listed.insert(module.id);
    // Rows of removed sections go later: this may run inside their own click.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        VelmoPlusRow *row = it.value();
        // Taken out of the layout and hidden now so it vanishes at once; the widget itself is
        // deleted later.
        m_rowsColumn->removeWidget(row);
        row->hide();
        row->deleteLater();
        it = m_rows.erase(it);
    }
    for (qsizetype i = 0; i < m_modules.size(); ++i) {
        const VelmoPlusModule &module = m_modules.at(i);
        VelmoPlusRow *row = m_rows.value(module.id);
        if (!row) {
            row = makeRow(module);
            m_rows.insert(module.id, row);
        } else {
            // An existing row is updated in place and keeps its widgets.
            row->setModule(module);
        }
        // A row is moved only when its layout index differs from its list index, e.g. after
        // [A,B,C] becomes [B,A,C], B moves to 0, which already puts A at 1, so A and C stay.
        if (m_rowsColumn->indexOf(row) != i) {
            m_rowsColumn->removeWidget(row);
            m_rowsColumn->insertWidget(int(i), row);
        }
        // Every row gets its preview state again, since refresh also runs when only the key state
        // changed.
        refreshPreview(row);
    }
}

void VelmoPlusView::refreshPreview(VelmoPlusRow *row)
{
    // Builds the row's preview state from the key state and the three per-id containers; an id
    // missing from them leaves the defaults of VelmoPlusRowPreview.
    const QUuid id = row->id();
    VelmoPlusRowPreview preview;
    preview.canPreview = m_canPreview;
    preview.running = m_previewing.contains(id);
    // An id with no error gives an empty string.
    preview.error = m_previewErrors.value(id);
    // Checked first so a section without a preview leaves preview.section at its default.
    if (m_previews.contains(id))
        preview.section = m_previews.value(id);
    row->setPreview(preview);
}

} // namespace velmo
