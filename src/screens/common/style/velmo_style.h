#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

class QApplication;

namespace velmo {

// The one style sheet of the program, made from a palette: it colours what
// carries a "velmoTone" property (see applyTone) and nothing else, so
// components keep no colours of their own.
QString velmoStyleSheet(const QPalette &palette);

// Sets the style sheet on the application and keeps it, and the text styles,
// in step with palette and font changes. Lives as long as the application.
class VelmoStyle final : public QObject
{
    Q_OBJECT
public:
    static void install(QApplication *app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit VelmoStyle(QApplication *app);
    void rebuild();

    QApplication *m_app;
    bool m_rebuilding = false;
};

} // namespace velmo
