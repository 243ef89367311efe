#pragma once

#include "records/review/pending_item.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>

namespace velmo {

class AppState;

// A sheet over one review item that ends in one call of the state object:
// it keeps a copy of the item, runs the call, and closes when the call has
// returned, whether it succeeded or not. Presses that come while the call
// runs are ignored, so one sheet never routes or creates twice. Closing the
// sheet meanwhile leaves the call running; the sheet still says when it ends.
class ItemSheet : public QDialog
{
    Q_OBJECT
public:
    const PendingItem &item() const { return m_item; }
    bool isCallRunning() const { return m_running; }

signals:
    void callStarted();
    // The call has returned; the sheet has closed, or closes now.
    void callFinished();

protected:
    ItemSheet(AppState &state, PendingItem item, int width, QWidget *parent);

    AppState &appState() const { return m_state; }
    // Starts the call that start makes unless one runs already; false when
    // the press is ignored.
    bool run(const std::function<QCoro::Task<>()> &start);
    // Fits the height to what shows, at the sheet's fixed width; done again
    // whenever the layout changes.
    void fitHeight();

    bool event(QEvent *event) override;

private:
    static QCoro::Task<> awaitCall(QPointer<ItemSheet> self, QCoro::Task<> call);

    AppState &m_state;
    const PendingItem m_item;
    const int m_width;
    bool m_running = false;
};

} // namespace velmo
