/*
 * Builds a screen-reader tree for item views that also implement PaintedControls. The list
 * interface has the rows as its children, followed by the view's own child widgets, and each row
 * has one button per painted control. Row and control interfaces hold only a row number and a
 * control number. They ask the model and paintedControls again on every query, so they follow the
 * view as it stands and turn invalid once their place is gone. Both kinds are made lazily,
 * registered with QAccessible and cached by number in their parent, which deletes them when it is
 * destroyed.
 */
#include "screens/common/accessibility/painted_controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>

#include <optional>

namespace velmo {

namespace {

// Rows and controls are addressed by their place, so they always read the
// list as it stands; a place past the end is simply no longer valid.
QModelIndex rowIndex(const QAbstractItemView *view, int row)
{
    // Returns an empty index when the view is gone (the QPointer has cleared), when there is no
    // model, or when the row falls outside 0 to rowCount-1 under the root. It addresses column 0
    // of the root's children only.
    if (!view || !view->model() || row < 0 || row >= view->model()->rowCount(view->rootIndex()))
        return {};
    return view->model()->index(row, 0, view->rootIndex());
}

// Delegate rects are in viewport coordinates. Only the top-left corner is mapped to the screen and
// the size is kept. An empty rect stays empty, which state() reads as invisible.
QRect toScreen(const QAbstractItemView *view, const QRect &rect)
{
    if (!view || rect.isEmpty())
        return {};
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

class RowAccessible;

// One painted control inside a row, offered as a button with a press action when the control is
// pressable. It wraps no widget, so object() is null, and every query reads the control list again
// through current().
class ControlAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ControlAccessible(QAbstractItemView *view, PaintedControls *source, RowAccessible *row, int rowNumber,
                      int control)
        : m_view(view)
        , m_source(source)
        , m_row(row)
        , m_rowNumber(rowNumber)
        , m_control(control)
    {
    }

    // Valid only while the row exists and the row's control list still reaches this control
    // number.
    bool isValid() const override { return current().has_value(); }
    QObject *object() const override { return nullptr; }
    // Reaches the window through the view while the QPointer still holds it; after the view is
    // destroyed it answers null.
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QRect rect() const override
    {
        const auto control = current();
        return control ? toScreen(m_view, control->rect) : QRect();
    }
    QString text(QAccessible::Text t) const override
    {
        const auto control = current();
        if (!control)
            return {};
        if (t == QAccessible::Name)
            return control->name;
        if (t == QAccessible::Description)
            return control->description;
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // A control that no longer exists gets an empty rect, so it is reported both invisible and
        // offscreen.
        const QRect shown = current() ? current()->rect : QRect();
        s.invisible = shown.isEmpty();
        // Offscreen when the control's rect misses the visible viewport, as for a row scrolled out
        // of view.
        s.offscreen = !m_view || !m_view->viewport()->rect().intersects(shown);
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered; any other interface type gets null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const auto control = current();
        // A non-pressable control, such as a drag handle, lists no action, so doAction ignores a
        // press on it.
        return control && control->pressable ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString &action) override
    {
        const QModelIndex index = rowIndex(m_view, m_rowNumber);
        // A press goes through only when the control still exists and is pressable, because
        // actionNames reads the list again. An invalid row gives an empty list, so nothing is
        // pressed.
        if (action == pressAction() && actionNames().contains(action))
            m_source->pressPaintedControl(index, m_control);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    std::optional<PaintedControl> current() const
    {
        const QModelIndex index = rowIndex(m_view, m_rowNumber);
        if (!index.isValid())
            return std::nullopt;
        const QList<PaintedControl> controls = m_source->paintedControls(index);
        // m_control is never negative, because RowAccessible::child only creates numbers from 0
        // up.
        if (m_control >= controls.size())
            return std::nullopt;
        return controls.at(m_control);
    }

    // Guarded pointer that clears when the view is destroyed; rowIndex and window() check it.
    QPointer<QAbstractItemView> m_view;
    PaintedControls *m_source;
    // The row interface that created and caches this control; parent() returns it.
    RowAccessible *m_row;
    int m_rowNumber;
    int m_control;
};

// One row of the list, offered as a list item whose children are its painted controls. It caches
// control number to registered interface id and deletes those interfaces when it is destroyed.
class RowAccessible : public QAccessibleInterface
{
public:
    RowAccessible(QAbstractItemView *view, PaintedControls *source, int row)
        : m_view(view)
        , m_source(source)
        , m_row(row)
    {
    }
    ~RowAccessible() override
    {
        // Controls are deleted through QAccessible by id, because registered interfaces belong to
        // QAccessible.
        for (QAccessible::Id id : std::as_const(m_controls))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return index().isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    // The parent is the view's interface, which is ListAccessible when the factory answered for
    // the view.
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    int childCount() const override
    {
        const QModelIndex at = index();
        // The count is asked afresh on every call, so it follows what the delegate paints for the
        // row now.
        return at.isValid() ? int(m_source->paintedControls(at).size()) : 0;
    }
    QAccessibleInterface *child(int control) const override
    {
        // The number is checked against the current count, so a cached control beyond it is not
        // returned, though it stays in the cache.
        if (control < 0 || control >= childCount())
            return nullptr;
        auto found = m_controls.constFind(control);
        if (found == m_controls.cend()) {
            // const_cast lets the const child() give the new control a parent pointer. The cache
            // is mutable so the same lazy creation can fill it.
            auto *made = new ControlAccessible(m_view, m_source, const_cast<RowAccessible *>(this), m_row, control);
            found = m_controls.insert(control, QAccessible::registerAccessibleInterface(made));
        }
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
            // Only controls already created can match; a control never requested yet gives -1.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Creates each control's interface as it tests it. x and y are screen coordinates, which
        // match the screen rects that controls report.
        for (int control = 0; control < childCount(); ++control) {
            QAccessibleInterface *candidate = child(control);
            if (candidate && candidate->rect().contains(x, y))
                return candidate;
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QRect rect() const override
    {
        const QModelIndex at = index();
        return at.isValid() ? toScreen(m_view, m_view->visualRect(at)) : QRect();
    }
    QString text(QAccessible::Text t) const override
    {
        const QModelIndex at = index();
        if (t != QAccessible::Name || !at.isValid())
            return {};
        // The model's accessible text wins; if it is empty, the display text is used instead.
        const QString spoken = at.data(Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? at.data(Qt::DisplayRole).toString() : spoken;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const QModelIndex at = index();
        if (!at.isValid())
            return s;
        // A row is selectable whenever the view allows any selection. It is focused only when the
        // view has focus and this row is the current one.
        s.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(at);
        s.focused = m_view->hasFocus() && m_view->currentIndex() == at;
        // Compares in viewport coordinates, before anything is mapped to the screen.
        s.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(at));
        return s;
    }

private:
    // Resolved on every call, so when rows move, this interface speaks for whichever item now sits
    // at its row number.
    QModelIndex index() const { return rowIndex(m_view, m_row); }

    QPointer<QAbstractItemView> m_view;
    PaintedControls *m_source;
    int m_row;
    // Mutable so the const child() can fill it; maps control number to QAccessible id.
    mutable QHash<int, QAccessible::Id> m_controls;
};

QAccessibleInterface *ControlAccessible::parent() const
{
    return m_row;
}

// The list: one child per row, then the view's own child widgets (an open
// editor, the scroll bars).
class ListAccessible : public QAccessibleWidget
{
public:
    // Wraps the view widget as a list. m_source is the same object, seen through PaintedControls.
    ListAccessible(QAbstractItemView *view, PaintedControls *source)
        : QAccessibleWidget(view, QAccessible::List)
        , m_source(source)
    {
    }
    ~ListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Rows come first. With 3 rows and 2 child widgets, indices 0 to 2 are rows, and 3 and 4 map
    // to widget children 0 and 1.
    int childCount() const override { return rowCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int at) const override
    {
        const int rows = rowCount();
        if (at < 0)
            return nullptr;
        if (at >= rows)
            return QAccessibleWidget::child(at - rows);
        // A row is created on first request and cached by row number. A number at or past the row
        // count was already handed to the widget children above.
        auto found = m_rows.constFind(at);
        if (found == m_rows.cend()) {
            auto *made = new RowAccessible(view(), m_source, at);
            found = m_rows.insert(at, QAccessible::registerAccessibleInterface(made));
        }
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < rowCount() ? it.key() : -1;
        }
        const int own = QAccessibleWidget::indexOfChild(child);
        // Widget children are shifted past the rows, matching the numbering in child().
        return own < 0 ? -1 : own + rowCount();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // x and y arrive in screen coordinates and are mapped into the viewport before the hit
        // test. Only rows directly under the root are answered as rows; anything else falls to the
        // widget's own lookup.
        const QPoint pos = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex at = view()->indexAt(pos);
        if (at.isValid() && at.parent() == view()->rootIndex())
            return child(at.row());
        return QAccessibleWidget::childAt(x, y);
    }

private:
    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }
    // Zero rows without a model, so childCount is then just the widget children.
    int rowCount() const { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }

    PaintedControls *m_source;
    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface *paintedListFactory(const QString &key, QObject *object)
{
    // Answer for the view's own class only, before Qt's list interface.
    auto *view = qobject_cast<QAbstractItemView *>(object);
    // Both casts must succeed. A view that does not implement PaintedControls, or a
    // PaintedControls object that is not a view, gets null and keeps the usual interface.
    auto *source = dynamic_cast<PaintedControls *>(object);
    if (!view || !source || key != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    return new ListAccessible(view, source);
}

} // namespace

void PaintedControls::installAccessibility()
{
    // The function-local static runs the lambda once, so the factory is installed a single time
    // however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(paintedListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace velmo
