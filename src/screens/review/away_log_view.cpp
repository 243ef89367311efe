/*
 * Runs the away log sheet. Each show loads the current away window's rows, plus the contact keys
 * answered since local midnight, from the backend and publishes them into the model. refresh()
 * then shows one of four states: the busy bar, the failure line, the list with its figures, or the
 * empty label. A load counter lets only the newest load publish, and QPointer checks let
 * coroutines that outlive the dialog stop quietly. A skipped row's send button reaches
 * sendAnyway() through the delegate, which starts a detached runSend task; finishSend then stores
 * the result line, reloads and clears the sending key.
 */
#include "screens/review/away_log_view.h"

#include "app_state/state/app_state.h"
#include "away/away_mode.h"
#include "backend/backend_error.h"
#include "backend/rest/rest_rows.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/messages_sender.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/away_log_delegate.h"
#include "screens/review/away_log_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A value above its label, as the summary strip shows each figure.
QLabel *addFigure(QHBoxLayout *strip, const QString &name, const QString &label)
{
    // The caption gets the fixed label text, but the returned value label starts empty and the
    // caller fills it: refresh() rewrites two figures and the constructor sets the ceiling once.
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *value = new QLabel;
    value->setObjectName(name);
    value->setTextFormat(Qt::PlainText);
    applyTextStyle(value, TextStyle::Title2, {QFont::Bold});
    applyAccentTone(value);
    auto *caption = new QLabel(label);
    applyTextStyle(caption, TextStyle::Caption2);
    applyTone(caption, TextTone::Secondary);
    column->addWidget(value);
    column->addWidget(caption);
    strip->addLayout(column);
    return value;
}

} // namespace

// With no app state, m_supabase stays null. load() then finds no user and lands in the empty
// state, and sendAnyway() returns before sending.
AwayLogView::AwayLogView(AppState *appState, QWidget *parent)
    : QDialog(parent)
    , m_appState(appState)
    , m_supabase(appState ? &appState->supabase() : nullptr)
    , m_model(new AwayLogModel(this))
    , m_delegate(new AwayLogDelegate(this))
{
    setObjectName(u"awayLogView"_s);
    setModal(true);
    setFixedSize(620, 520);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);

    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *symbol = new SymbolView(u"airplane.departure"_s, 0);
    auto *heading = new QLabel(u"Texts while away"_s);
    heading->setObjectName(u"awayLogTitle"_s);
    for (QWidget *part : {static_cast<QWidget *>(symbol), static_cast<QWidget *>(heading)}) {
        applyTextStyle(part, TextStyle::Title3, {QFont::Bold});
        applyAccentTone(part);
        title->addWidget(part);
    }
    title->addStretch();
    column->addLayout(title);

    m_progress = new QProgressBar;
    m_progress->setObjectName(u"awayLogProgress"_s);
    // A 0..0 range turns the bar into an indeterminate busy indicator.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);

    m_failure = new QWidget;
    m_failure->setObjectName(u"awayLogFailure"_s);
    auto *failureRow = new QHBoxLayout(m_failure);
    failureRow->setContentsMargins(0, 0, 0, 0);
    auto *warning = new SymbolView(u"exclamationmark.triangle.fill"_s, 0);
    auto *failureText = new QLabel(u"Couldn't load the log — this is not the same as nothing being sent."_s);
    failureText->setObjectName(u"awayLogFailureText"_s);
    failureText->setWordWrap(true);
    for (QWidget *part : {static_cast<QWidget *>(warning), static_cast<QWidget *>(failureText)}) {
        applyTextStyle(part, TextStyle::Callout);
        applyColorTone(part, SystemColor::Orange);
        failureRow->addWidget(part);
    }
    // The stretch goes to the text at index 1, so the warning symbol keeps its width and the
    // sentence wraps beside it.
    failureRow->setStretch(1, 1);
    column->addWidget(m_failure);

    m_content = new QWidget;
    m_content->setObjectName(u"awayLogContent"_s);
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);
    auto *strip = new QHBoxLayout;
    strip->setSpacing(16);
    strip->setContentsMargins(0, 0, 0, 4);
    m_repliedFigure = addFigure(strip, u"awayLogRepliedFigure"_s, u"would reply"_s);
    m_skippedFigure = addFigure(strip, u"awayLogSkippedFigure"_s, u"skipped"_s);
    // The ceiling figure comes from AwayMode::windowCeiling here and refresh() never rewrites it,
    // unlike the other two figures.
    addFigure(strip, u"awayLogCeilingFigure"_s, u"ceiling"_s)->setText(QString::number(AwayMode::windowCeiling));
    strip->addStretch();
    contentColumn->addLayout(strip);

    m_list = new QListView;
    m_list->setObjectName(u"awayLogList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Rows are display only; the one action, the send button, arrives through the delegate's
    // sendRequested signal.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    contentColumn->addWidget(m_list, 1);
    column->addWidget(m_content, 1);

    m_empty = new QLabel(u"Nothing considered yet in this away window."_s);
    m_empty->setObjectName(u"awayLogEmpty"_s);
    applyTone(m_empty, TextTone::Secondary);
    column->addWidget(m_empty);
    column->addStretch();

    // Only the row number is passed on; sendAnyway() re-reads that row from the model, so a click
    // on a row that is no longer skipped, or is refused, does nothing.
    connect(m_delegate, &AwayLogDelegate::sendRequested, this,
            [this](const QModelIndex &index) { sendAnyway(index.row()); });

    new ModalCloseButton(this);
    // m_loading starts true, so this first refresh shows only the busy bar until the load started
    // by showEvent finishes.
    refresh();
}

AwayLogView::~AwayLogView() = default;

// Every show, including reopening a hidden sheet, starts a fresh load. The task is not awaited, so
// the event returns at once and load() relies on its own QPointer and counter checks.
void AwayLogView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QCoro::Task<> loading = load();
    Q_UNUSED(loading); // runs on; the sheet guards itself
}

void AwayLogView::setLoading(bool loading)
{
    m_loading = loading;
    refresh();
}

// Loading wins over everything, then failure, then rows versus none, so exactly one of the four
// parts is visible. Example: with m_loading false and m_loadFailed true, only the failure line
// shows, even though the model may still hold older rows.
void AwayLogView::refresh()
{
    const bool hasRows = !m_model->rows().isEmpty();
    m_progress->setVisible(m_loading);
    m_failure->setVisible(!m_loading && m_loadFailed);
    m_content->setVisible(!m_loading && !m_loadFailed && hasRows);
    m_empty->setVisible(!m_loading && !m_loadFailed && !hasRows);
    m_repliedFigure->setText(QString::number(m_model->repliedCount()));
    m_skippedFigure->setText(QString::number(m_model->consideredCount()));
}

QCoro::Task<> AwayLogView::load()
{
    const QPointer<AwayLogView> self = this;
    // The counter is taken before any await. A load overtaken by a newer one returns without
    // touching state, leaving m_loading as the newer load sets it.
    const int generation = ++m_loadGeneration;
    setLoading(true);

    const VelmoSettings settings = VelmoSettings::load();
    // The backend is held in a QPointer so it can be tested again after the first await.
    const QPointer<SupabaseService> backend = m_supabase;
    const std::optional<QUuid> user = backend ? backend->currentUserID() : std::nullopt;
    // No signed-in user or no away window ID means there is nothing to read: the model is cleared
    // and the sheet ends in the empty state without a backend call.
    if (!user || settings.awayWindowID.isEmpty()) {
        m_model->setRows({}, {});
        setLoading(false);
        Q_EMIT loadFinished();
        co_return;
    }

    QList<AwayLogModel::Row> rows;
    try {
        QCoro::Task<QList<AwayLogModel::Row>> read = backend->fetchAwayReplies(*user, settings.awayWindowID);
        rows = co_await read;
    } catch (const std::exception &error) {
        debugLog(u"Away log load failed: "_s + RestRows::description(error));
        // The self test comes first, so the counter is read only while the view still exists. A
        // failure of a dead view, an overtaken load or a quit is dropped without changing what is
        // shown.
        if (!self || generation != m_loadGeneration || isQuitCancellation(error))
            co_return;
        // What was shown stays; the failure line says it may be stale.
        m_loadFailed = true;
        setLoading(false);
        Q_EMIT loadFinished();
        co_return;
    }

    // These keys go to the model alongside the rows.
    QSet<QString> repliedToday;
    if (backend) {
        const QTimeZone zone = Clock::current().timeZone();
        // Start of today in the clock's zone: now is converted to that zone, then that date's
        // first moment there is taken. Example: 14:30 local time gives 00:00 of the same day in
        // that zone.
        const QDateTime startOfToday = Clock::current().now().toTimeZone(zone).date().startOfDay(zone);
        try {
            QCoro::Task<QList<AwayLogModel::Row>> read = backend->fetchAwayRepliesSince(*user, startOfToday);
            for (const AwayLogModel::Row &row : co_await read)
                repliedToday.insert(row.contact_key);
        } catch (const std::exception &) {
            // The already-answered guard then sees nobody; the log still shows.
            repliedToday.clear();
        }
    }
    // Checked again because the second fetch may also outlive the view, or be overtaken by a newer
    // load.
    if (!self || generation != m_loadGeneration)
        co_return;
    // A successful load clears any earlier failure, so the failure line disappears.
    m_model->setRows(std::move(rows), std::move(repliedToday));
    m_loadFailed = false;
    setLoading(false);
    Q_EMIT loadFinished();
}

void AwayLogView::sendAnyway(int entry)
{
    const QModelIndex index = m_model->index(entry);
    // The guards run in order: a valid entry that is skipped, no send already running, no refusal
    // text, and a signed-in user.
    if (!index.isValid() || !index.data(AwayLogModel::SkippedRole).toBool())
        return;
    // One send at a time, and never past a refusal, whoever asks.
    if (m_model->sendingKey() || !index.data(AwayLogModel::RefusalRole).toString().isEmpty())
        return;
    if (!m_supabase || !m_supabase->currentUserID())
        return;

    const VelmoSettings settings = VelmoSettings::load();
    // The row is fetched through RowIndexRole, not by the entry number, which maps the list
    // position back into rows().
    const AwayLogModel::Row row = m_model->rows().at(index.data(AwayLogModel::RowIndexRole).toInt());
    // Setting the sending key before the task starts makes any second call stop at the guard above
    // until finishSend() clears it.
    m_model->setSendingKey(row.contact_key);

    ManualAwaySend::Request request = ManualAwaySend::Request::forRow(row, settings.awayWindowID, settings.awayMessage,
                                                                      settings.awayEscalation);
    // Without an app state, the default Messages database path is used for both the sender and
    // ManualAwaySend.
    const QString databasePath =
        m_appState ? m_appState->environment().messagesDatabasePath : ChatDatabase::defaultPath();
    // A factory set through setSenderFactory replaces the default MessagesSender. The default
    // waits up to confirmWindowSeconds (90) and polls every pollIntervalSeconds (3).
    std::shared_ptr<AwayMessageSending> sender =
        m_senderFactory ? m_senderFactory()
                        : std::make_shared<MessagesSender>(confirmWindowSeconds, pollIntervalSeconds,
                                                           ChatDatabase(databasePath));
    ManualAwaySend manual{m_supabase, std::move(sender), ChatDatabase(databasePath)};
    // runSend is static and takes the view only as a QPointer, with everything else moved in by
    // value, so the send keeps running after the dialog closes or is destroyed.
    QCoro::Task<> sending = runSend(this, std::move(manual), std::move(request), row.contact_key);
    Q_UNUSED(sending); // owns what it needs; closing the sheet does not stop it
}

QCoro::Task<> AwayLogView::runSend(QPointer<AwayLogView> view, ManualAwaySend manual, ManualAwaySend::Request request,
                                   QString contactKey)
{
    QCoro::Task<ManualAwaySend::Outcome> sending = manual.send(request);
    const ManualAwaySend::Outcome outcome = co_await sending;
    // If the view is gone by the time the outcome arrives, the outcome is dropped here.
    if (!view)
        co_return;
    // When statusText gives no line, "Sent." is recorded for the row.
    QCoro::Task<> finishing = view->finishSend(contactKey, ManualAwaySend::statusText(outcome).value_or(u"Sent."_s));
    co_await finishing;
}

// The result line is stored before the reload. The sending key is cleared only after the reload
// finishes, so no second send can start while the log is refreshing.
QCoro::Task<> AwayLogView::finishSend(QString contactKey, QString line)
{
    const QPointer<AwayLogView> self = this;
    m_model->setSendResult(contactKey, line);
    QCoro::Task<> reload = load();
    co_await reload;
    // The reload can outlive the view; self guards the members touched after it.
    if (!self)
        co_return;
    m_model->setSendingKey(std::nullopt);
    Q_EMIT sendFinished(contactKey);
}

// Builds a style option from the list's viewport state, the entry's visual rect and the list font,
// then asks the delegate where the button sits in viewport coordinates. An invalid entry gives an
// empty QRect.
QRect AwayLogView::sendButtonRect(int entry) const
{
    const QModelIndex index = m_model->index(entry);
    if (!index.isValid())
        return {};
    QStyleOptionViewItem option;
    option.initFrom(m_list->viewport());
    option.rect = m_list->visualRect(index);
    option.widget = m_list;
    option.font = m_list->font();
    return m_delegate->sendButtonRect(option, index);
}

} // namespace velmo
