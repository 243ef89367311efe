#pragma once

#include "records/digest/velmo_content.h"

#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QVBoxLayout;

namespace velmo {

// One day's digest as a scrolling column of titled sections that the user
// can collapse. The collapsed titles are kept in the user defaults, shared by
// every viewer; each viewer reads them when it comes on screen and writes its
// whole set after each toggle, so the viewer toggled last wins. The document
// is only read.
class VelmoView : public QScrollArea
{
    Q_OBJECT

public:
    enum class Mode { all, core, plus };

    static constexpr auto collapsedKey = "velmo.sections.collapsed.v1";
    // Show-more caps: news by category group, sports news by story.
    static constexpr int newsGroupLimit = 2;
    static constexpr int storyLimit = 3;

    struct NewsGroup
    {
        std::optional<QString> category;
        QList<VelmoNewsItem> items;
        bool operator==(const NewsGroup &) const = default;
    };

    VelmoView(VelmoContent content, bool condensed, bool showWeather, Mode mode, QWidget *parent = nullptr);

    const VelmoContent &content() const { return m_content; }
    Mode mode() const { return m_mode; }
    const QSet<QString> &collapsed() const { return m_collapsed; }
    bool newsExpanded() const { return m_newsExpanded; }
    bool sportsExpanded() const { return m_sportsExpanded; }
    // The titles of the sections drawn now, in order.
    QStringList sectionTitles() const;

    // Flips a section as drawn (collapsed or not) and stores the whole set.
    void toggleSection(const QString &title, bool wasCollapsed);
    void setNewsExpanded(bool expanded);
    void setSportsExpanded(bool expanded);

    // The stored set, else the optional sections of the document collapsed.
    void loadCollapsed();

    // Texts and rules of the sections, free of any widget.
    static QString weatherLine(const VelmoWeather &weather);
    static QList<NewsGroup> newsGroups(const QList<VelmoNewsItem> &news);
    static QString newsMetaLine(const VelmoNewsItem &item);
    // The address a news row opens: only a web page (http or https with a
    // host), since feed links are outside input.
    static std::optional<QUrl> newsLink(const VelmoNewsItem &item);
    static QString stockPriceText(double price);
    static QString stockChangeText(double changePercent);
    static QString teamLine(const VelmoTeamUpdate &team);
    static QString betLine(const VelmoBet &bet);
    static QString betDetailLine(const VelmoBet &bet);
    static QString showMoreText(bool expanded, qsizetype hidden);
    static bool hasPlusContent(const VelmoContent &content);
    static QStringList defaultCollapsedTitles(const VelmoContent &content);
    // The stored titles; none when absent or not a list of texts.
    static std::optional<QStringList> storedCollapsedTitles();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void addCoreSections(QVBoxLayout *column);
    void addPlusSections(QVBoxLayout *column);
    // A titled frame; returns the content column, or nullptr when collapsed.
    QVBoxLayout *addSection(QVBoxLayout *column, const QString &title);
    void addNewsRows(QVBoxLayout *rows);
    void addShowMore(QVBoxLayout *rows, bool expanded, qsizetype hidden, void (VelmoView::*flip)(bool));

    const VelmoContent m_content;
    const bool m_condensed;
    const bool m_showWeather;
    const Mode m_mode;
    QSet<QString> m_collapsed;
    bool m_newsExpanded = false;
    bool m_sportsExpanded = false;
    QStringList m_sectionTitles;
    QWidget *m_body = nullptr;
};

} // namespace velmo
