#pragma once

#include "away/manual_away_send.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QProgressBar;

namespace velmo {

class AppState;
class AwayLogDelegate;
class AwayLogModel;

// The away log sheet: what away mode did in the current away window, the
// rows grouped under a summary of three figures, and under every skipped row
// a "Send anyway" button that sends the away reply by hand. The rows load
// each time the sheet is shown and again after every manual send. Nothing
// here outlives the sheet, except a send that has started: it finishes on
// its own and only reaches the sheet if the sheet is still open.
class AwayLogView : public QDialog
{
    Q_OBJECT
public:
    // Makes the sender of one manual send; the default drives Messages over
    // the state's Messages database.
    using SenderFactory = std::function<std::shared_ptr<AwayMessageSending>()>;

    static constexpr qint64 confirmWindowSeconds = 90;
    static constexpr qint64 pollIntervalSeconds = 3;

    explicit AwayLogView(AppState *appState, QWidget *parent = nullptr);
    ~AwayLogView() override;

    void setSenderFactory(SenderFactory factory) { m_senderFactory = std::move(factory); }

    // Reads the current window's rows and the contact keys answered today.
    QCoro::Task<> load();
    // Sends the away reply for the skipped row at this entry of the model, in
    // its own task; returns at once. Does nothing while another send runs,
    // for a refused row, or when nobody is signed in.
    void sendAnyway(int entry);

    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    AwayLogModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // The send button of an entry, in the list's viewport; empty for none.
    QRect sendButtonRect(int entry) const;

Q_SIGNALS:
    void loadFinished();
    void sendFinished(const QString &contactKey);

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> runSend(QPointer<AwayLogView> view, ManualAwaySend manual, ManualAwaySend::Request request,
                                 QString contactKey);
    QCoro::Task<> finishSend(QString contactKey, QString line);
    void setLoading(bool loading);
    void refresh();

    QPointer<AppState> m_appState;
    QPointer<SupabaseService> m_supabase;
    SenderFactory m_senderFactory;
    bool m_loading = true;
    bool m_loadFailed = false;
    // Bumped by each load, so only the newest one publishes.
    int m_loadGeneration = 0;

    AwayLogModel *m_model;
    AwayLogDelegate *m_delegate;
    QProgressBar *m_progress;
    QWidget *m_failure;
    QWidget *m_content;
    QLabel *m_empty;
    QLabel *m_repliedFigure;
    QLabel *m_skippedFigure;
    QListView *m_list;
};

} // namespace velmo
