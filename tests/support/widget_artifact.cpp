/*
 * Saves a widget's picture as a PNG in an artifacts folder and returns its path, or an empty
 * string when the folder or the file can't be written.
 */
#include "widget_artifact.h"

#include "test_environment.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace velmo::test {

QString saveWidgetArtifact(QWidget *widget, const QString &name)
{
    QString folder = qEnvironmentVariable("VELMO_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = temporaryHome() + QStringLiteral("/test-artifacts");
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path, "PNG") ? path : QString();
}

} // namespace velmo::test
