/*
 * Builds the review-item sheet: a text proposed from the item, a choice of where to route it, and
 * Cancel, Dismiss and Route buttons. Route hands the item, the chosen category and the text to the
 * state's `approveItem`. Dismiss changes only the item's status. Both go through `ItemSheet::run`,
 * so a second press while a call runs is ignored, and the sheet closes when the call returns.
 */
#include "screens/review/queue/mac_item_edit_view.h"

#include "app_state/state/app_state.h"
#include "backend/wire/item_update.h"
#include "records/review/category.h"
#include "screens/common/components/segmented_control.h"
#include "screens/common/components/stroked_border_overlay.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/queue/review_queue_texts.h"
#include "screens/review/queue/sheet_text_edit_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The item is taken by value, so the coroutine frame keeps its own copy across the await.
QCoro::Task<> dismissed(AppState *state, PendingItem item)
{
    // Only the status: nothing is kept for an undo.
    SupabaseService::ItemUpdate update;
    update.status = u"dismissed"_s;
    co_await state->setItemStatus(update, item);
}

} // namespace

// The width is fixed at 420; the height is fitted to the content.
MacItemEditView::MacItemEditView(AppState &state, PendingItem item, QWidget *parent)
    : ItemSheet(state, std::move(item), 420, parent)
{
    setObjectName(u"macItemEditView"_s);
    setWindowTitle(u"Review item"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *title = new QLabel(u"Review item"_s);
    title->setObjectName(u"sheetTitle"_s);
    applyTextStyle(title, TextStyle::Headline);
    column->addWidget(title);

    m_text = new SheetTextEdit(80);
    m_text->setObjectName(u"itemText"_s);
    m_text->setAccessibleName(u"Item text"_s);
    m_text->setPlainText(initialText(this->item()));
    strokedBorderOverlay(m_text, TextTone::Quaternary, 1);
    column->addWidget(m_text);

    auto *routeRow = new QHBoxLayout;
    routeRow->setSpacing(8);
    auto *routeLabel = new QLabel(u"Route to"_s);
    m_routeTo = new SegmentedControl(reviewqueue::routeChoices());
    m_routeTo->setObjectName(u"routeTo"_s);
    m_routeTo->setAccessibleName(u"Route to"_s);
    // Starts on the choice `initialCategory` gives for the item.
    m_routeTo->setCurrentIndex(int(reviewqueue::routeChoices().indexOf(initialCategory(this->item()))));
    routeLabel->setBuddy(m_routeTo);
    routeRow->addWidget(routeLabel);
    routeRow->addWidget(m_routeTo, 1);
    column->addLayout(routeRow);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelButton"_s);
    auto *dismiss = new QPushButton(u"Dismiss"_s);
    dismiss->setObjectName(u"dismissButton"_s);
    applyColorTone(dismiss, SystemColor::Red);
    m_route = new QPushButton;
    m_route->setObjectName(u"routeButton"_s);
    // Return presses the route button whichever button has the focus; the
    // text keeps its own Return.
    for (QPushButton *button : {cancel, dismiss, m_route})
        button->setAutoDefault(false);
    m_route->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(dismiss);
    buttons->addWidget(m_route);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(dismiss, &QPushButton::clicked, this, &MacItemEditView::dismissItem);
    connect(m_route, &QPushButton::clicked, this, &MacItemEditView::route);
    connect(m_routeTo, &SegmentedControl::currentIndexChanged, this, &MacItemEditView::updateRouteButton);
    updateRouteButton();

    m_text->setFocus();
    m_text->moveCursor(QTextCursor::End);
    // Fits once after building; later changes arrive as layout requests that `ItemSheet::event`
    // answers.
    fitHeight();
}

// The edited text wins over the summary, and the summary over the raw message. An edited text that
// is present but empty still wins.
QString MacItemEditView::initialText(const PendingItem &item)
{
    if (item.editedContent)
        return *item.editedContent;
    if (item.aiSummary)
        return *item.aiSummary;
    return item.rawContent;
}

QString MacItemEditView::initialCategory(const PendingItem &item)
{
    // An absent destination matches nothing; the list's spelling wins.
    const QString wanted = item.suggestedDestination.value_or(QString());
    // A suggestion of "to-do" picks the list's "To-Do", by a case-insensitive match.
    for (const QString &choice : reviewqueue::routeChoices()) {
        if (!wanted.isEmpty() && choice.compare(wanted, Qt::CaseInsensitive) == 0)
            return choice;
    }
    // Also the result when the suggestion matches no choice.
    return u"To-Do"_s;
}

QString MacItemEditView::text() const
{
    return m_text->toPlainText();
}

QString MacItemEditView::category() const
{
    return m_routeTo->currentLabel();
}

void MacItemEditView::updateRouteButton()
{
    // For example "Route to To-Do"; it changes each time the choice changes.
    m_route->setText(u"Route to "_s + category());
}

void MacItemEditView::route()
{
    // The text is always given, also when untouched.
    run([this] { return appState().approveItem(item(), Category{category()}, text()); });
}

void MacItemEditView::dismissItem()
{
    // The coroutine gets its own copy of the item and the state's address.
    run([this] { return dismissed(&appState(), item()); });
}

} // namespace velmo
