/*
 * Lays out one digest as a scrolling column of titled sections that fold open and shut. rebuild
 * builds a whole new body widget from m_content and the view's state (folded titles, expanded news
 * and stories, condensed, weather, mode) and swaps it in. Every state change goes through it,
 * whether a header click, a Show more click or a changed stored set found on showing. Folded
 * sections are keyed by their visible title and kept in DefaultsStore under collapsedKey, with
 * defaults taken from the content when nothing readable is stored. The mode picks core sections,
 * plus sections or both, the last with the plus sections inside one card.
 */
#include "screens/review/velmo_view.h"

#include "platform/defaults_store.h"
#include "platform/desktop_opener.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/capsule_label.h"
#include "screens/common/components/plain_button.h"
#include "screens/common/components/rounded_panel.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// These titles are both what the reader sees and the keys of the folded set, stored and default;
// changing one's text drops any stored folded state for that section.
const QString weatherTitle = u"☁️ Weather"_s;
const QString plateTitle = u"📋 On Your Plate Today"_s;
const QString newsTitle = u"📰 News (last 24–48h)"_s;
const QString teamsTitle = u"🏆 My Teams"_s;
const QString sportsNewsTitle = u"🏈 Sports News"_s;
const QString marketsTitle = u"📈 Markets"_s;
const QString betsTitle = u"🎰 Top Bets Today"_s;
const QString committedTitle = u"🤝 You Committed To"_s;
const QString waitingTitle = u"⏳ Still Waiting On"_s;

// True only for a present, non-empty list; absent and empty are treated alike.
bool nonEmpty(const std::optional<QStringList> &list)
{
    return list && !list->isEmpty();
}

template<typename T>
bool nonEmpty(const std::optional<QList<T>> &list)
{
    return list && !list->isEmpty();
}

// Sports stories count as plus content on their own; the teams list inside sports belongs to the
// core sections.
bool hasStories(const VelmoContent &content)
{
    return content.sports && !content.sports->bigStories.isEmpty();
}

QLabel *textRow(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text format keeps markup-like characters in digest text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *styledRow(const QString &text, TextStyle style, TextEmphasis emphasis = {})
{
    QLabel *label = textRow(text);
    applyTextStyle(label, style, emphasis);
    return label;
}

// A font that sets one flag and inherits everything else, so the text style
// of the section still sizes the row.
QFont onlyFlag(void (QFont::*set)(bool))
{
    QFont font;
    (font.*set)(true);
    return font;
}

QString bulleted(const QString &text)
{
    return u"• "_s + text;
}

// A stored list, even an empty one, wins over the defaults; only a value storedCollapsedTitles
// cannot read as texts falls back to the content's default folded titles.
QSet<QString> currentCollapsed(const VelmoContent &content)
{
    const QStringList titles = VelmoView::storedCollapsedTitles().value_or(VelmoView::defaultCollapsedTitles(content));
    return QSet<QString>(titles.cbegin(), titles.cend());
}

} // namespace

VelmoView::VelmoView(VelmoContent content, bool condensed, bool showWeather, Mode mode, QWidget *parent)
    : QScrollArea(parent)
    , m_content(std::move(content))
    , m_condensed(condensed)
    , m_showWeather(showWeather)
    , m_mode(mode)
{
    setObjectName(u"velmoView"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Built once with the set of the moment; coming on screen reads it again
    // and rebuilds only when it changed meanwhile.
    m_collapsed = currentCollapsed(m_content);
    // m_collapsed must be set before this, since addSection reads it for every header.
    rebuild();
}

QStringList VelmoView::sectionTitles() const
{
    // Holds the titles of the sections laid out by the last rebuild, folded or not, in screen
    // order; the greeting is not among them.
    return m_sectionTitles;
}

void VelmoView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Spontaneous shows come from the window system, such as a restored window; only shows the
    // application itself triggers reread the stored set.
    if (event->spontaneous())
        return;
    loadCollapsed();
}

void VelmoView::loadCollapsed()
{
    QSet<QString> collapsed = currentCollapsed(m_content);
    // An unchanged set keeps the current body, so showing again does not rebuild the widgets.
    if (collapsed == m_collapsed)
        return;
    m_collapsed = std::move(collapsed);
    rebuild();
}

void VelmoView::toggleSection(const QString &title, bool wasCollapsed)
{
    // wasCollapsed is the state when the header was built, so the click flips that state rather
    // than rereading the set.
    if (wasCollapsed)
        m_collapsed.remove(title);
    else
        m_collapsed.insert(title);
    // A QStringList keeps the kind of the value, so a one-element or empty
    // set reads back as a list of texts.
    DefaultsStore::standard().setValue(QString::fromLatin1(collapsedKey),
                                       QStringList(m_collapsed.cbegin(), m_collapsed.cend()));
    // The rebuild redraws the chevron and adds or drops the section's rows.
    rebuild();
}

void VelmoView::setNewsExpanded(bool expanded)
{
    // Kept only in this view, unlike the folded set, which is stored.
    m_newsExpanded = expanded;
    rebuild();
}

void VelmoView::setSportsExpanded(bool expanded)
{
    m_sportsExpanded = expanded;
    rebuild();
}

// ---- texts ----------------------------------------------------------------

QString VelmoView::weatherLine(const VelmoWeather &weather)
{
    // Each part appears only when its data is present, e.g. currentF 58, highF 64, lowF 49 and
    // precipChance 20 give "Now 58° · High 64° / Low 49° · 20% precip"; a high without a low drops
    // the pair, and no data gives an empty string.
    QStringList parts;
    if (weather.currentF)
        parts.append(u"Now %1°"_s.arg(*weather.currentF));
    if (weather.highF && weather.lowF)
        parts.append(u"High %1° / Low %2°"_s.arg(*weather.highF).arg(*weather.lowF));
    if (weather.precipChance)
        parts.append(u"%1% precip"_s.arg(*weather.precipChance));
    return parts.join(u" · "_s);
}

QList<VelmoView::NewsGroup> VelmoView::newsGroups(const QList<VelmoNewsItem> &news)
{
    // Groups keep the order in which each category first appears; items with a missing or empty
    // category go to one unnamed group placed last, e.g. World, Tech, none, World gives World (2),
    // Tech (1), then the unnamed group (1).
    QList<NewsGroup> groups;
    QList<VelmoNewsItem> uncategorised;
    for (const VelmoNewsItem &item : news) {
        if (!item.category || item.category->isEmpty()) {
            uncategorised.append(item);
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const NewsGroup &g) { return g.category == item.category; });
        if (group == groups.end())
            groups.append(NewsGroup{item.category, {item}});
        else
            group->items.append(item);
    }
    if (!uncategorised.isEmpty())
        groups.append(NewsGroup{std::nullopt, uncategorised});
    return groups;
}

QString VelmoView::newsMetaLine(const VelmoNewsItem &item)
{
    // Joins source and date with a comma, or gives either alone; an item with neither gives an
    // empty string, which addNewsRows never shows.
    QStringList parts;
    if (item.source)
        parts.append(*item.source);
    if (item.date)
        parts.append(*item.date);
    return parts.join(u", "_s);
}

std::optional<QUrl> VelmoView::newsLink(const VelmoNewsItem &item)
{
    if (!item.url)
        return std::nullopt;
    // Parses the trimmed text strictly; only a valid http or https URL with a host becomes a link,
    // so a text without a scheme or a mailto address gives no link and the row stays plain.
    const QUrl url(item.url->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString VelmoView::stockPriceText(double price)
{
    // Two decimals with no thousands separator: 1234.5 gives "$1234.50".
    return u"$"_s + QString::number(price, 'f', 2);
}

QString VelmoView::stockChangeText(double changePercent)
{
    // Zero counts as up; the sign becomes the arrow and the number is shown unsigned, e.g. -1.234
    // gives "▼ 1.23%" and 0 gives "▲ 0.00%".
    const bool up = changePercent >= 0;
    return (up ? u"▲ "_s : u"▼ "_s) + QString::number(std::abs(changePercent), 'f', 2) + u"%"_s;
}

QString VelmoView::teamLine(const VelmoTeamUpdate &team)
{
    // A team without its own emoji gets a bullet, giving "• team: status".
    return team.emoji.value_or(u"•"_s) + u" "_s + team.team + u": "_s + team.status;
}

QString VelmoView::betLine(const VelmoBet &bet)
{
    // Gives "• sport: bet (odds)"; betDetailLine adds the game and the reason as a second line.
    return bulleted(bet.sport + u": "_s + bet.bet + u" ("_s + bet.odds + u")"_s);
}

QString VelmoView::betDetailLine(const VelmoBet &bet)
{
    return bet.game + u" — "_s + bet.why;
}

QString VelmoView::showMoreText(bool expanded, qsizetype hidden)
{
    // hidden counts what the folded list leaves out, e.g. 3 gives "Show 3 more"; the expanded
    // state always reads "Show less".
    return expanded ? u"Show less"_s : u"Show %1 more"_s.arg(hidden);
}

bool VelmoView::hasPlusContent(const VelmoContent &content)
{
    // Weather, plate, news and teams never count; any one non-empty plus list is enough to build
    // the plus part.
    return nonEmpty(content.commitmentsDue) || nonEmpty(content.waitingOn) || nonEmpty(content.velmoPlus)
           || hasStories(content) || nonEmpty(content.stocks) || nonEmpty(content.bets);
}

QStringList VelmoView::defaultCollapsedTitles(const VelmoContent &content)
{
    // Every plus section with content starts folded, each custom section under its own title; no
    // core section is folded by default.
    QStringList titles;
    if (hasStories(content))
        titles.append(sportsNewsTitle);
    if (nonEmpty(content.stocks))
        titles.append(marketsTitle);
    if (content.velmoPlus) {
        for (const VelmoPlusSection &section : *content.velmoPlus)
            titles.append(section.title);
    }
    if (nonEmpty(content.bets))
        titles.append(betsTitle);
    if (nonEmpty(content.commitmentsDue))
        titles.append(committedTitle);
    if (nonEmpty(content.waitingOn))
        titles.append(waitingTitle);
    return titles;
}

std::optional<QStringList> VelmoView::storedCollapsedTitles()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = QString::fromLatin1(collapsedKey);
    // A stored string list is read directly; a generic list is accepted only when every entry is a
    // string, so one non-string entry rejects the whole value. Any other kind gives nullopt, so
    // the defaults apply.
    switch (defaults.kind(key)) {
    case DefaultsStore::Kind::StringList:
        return defaults.value(key).toStringList();
    case DefaultsStore::Kind::List: {
        QStringList texts;
        for (const QVariant &entry : defaults.value(key).toList()) {
            if (entry.typeId() != QMetaType::QString)
                return std::nullopt;
            texts.append(entry.toString());
        }
        return texts;
    }
    default:
        return std::nullopt;
    }
}

// ---- layout ---------------------------------------------------------------

void VelmoView::rebuild()
{
    // Titles are collected afresh by addSection during this build.
    m_sectionTitles.clear();
    auto *body = new QWidget;
    body->setObjectName(u"velmoViewBody"_s);
    auto *column = new QVBoxLayout(body);
    // Condensed tightens the margins from 18 to 12 and the spacing from 22 to 12.
    const int inset = m_condensed ? 12 : 18;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(m_condensed ? 12 : 22);

    // Mode::plus shows only plus sections, Mode::core only core ones, and Mode::all both, with the
    // plus ones inside a card.
    if (m_mode != Mode::plus)
        addCoreSections(column);
    // Without plus content no plus header or card is built, even in Mode::all.
    if (m_mode != Mode::core && hasPlusContent(m_content)) {
        if (m_mode == Mode::all) {
            auto *card = new RoundedPanel(accentFill(0.04), 14, m_condensed ? 8 : 14, m_condensed ? 12 : 22);
            card->setObjectName(u"velmoPlusCard"_s);
            card->setOutline(accentFill(0.15));
            auto *cardColumn = qobject_cast<QVBoxLayout *>(card->layout());
            auto *header = new QWidget;
            auto *headerRow = new QHBoxLayout(header);
            headerRow->setContentsMargins(0, 0, 0, 0);
            headerRow->setSpacing(6);
            auto *symbol = new SymbolView(u"sparkles"_s, 0);
            auto *text = new QLabel(u"Velmo Plus"_s);
            for (QWidget *part : {static_cast<QWidget *>(symbol), static_cast<QWidget *>(text)}) {
                applyTextStyle(part, m_condensed ? TextStyle::Subheadline : TextStyle::Headline,
                               {QFont::Black});
                applyAccentTone(part);
                headerRow->addWidget(part);
            }
            headerRow->addStretch();
            cardColumn->addWidget(header);
            addPlusSections(cardColumn);
            column->addWidget(card);
        } else {
            addPlusSections(column);
        }
    }
    column->addStretch();

    // takeWidget detaches the old body without deleting it; deleteLater destroys it once control
    // is back in the event loop.
    if (QWidget *old = takeWidget())
        old->deleteLater();
    m_body = body;
    setWidget(body);
}

QVBoxLayout *VelmoView::addSection(QVBoxLayout *column, const QString &title)
{
    // Recorded even when folded, so sectionTitles lists every section present.
    m_sectionTitles.append(title);
    const bool isCollapsed = m_collapsed.contains(title);
    // Condensed sections get a transparent fill, so they read as plain headed lists.
    auto *section = new RoundedPanel(m_condensed ? RoundedPanel::Fill([](const QPalette &) { return QColor(Qt::transparent); })
                                                 : accentFill(0.05),
                                     12, m_condensed ? 0 : 12, 8);
    section->setObjectName(u"velmoSection"_s);
    section->setProperty("sectionTitle", title);
    auto *sectionColumn = qobject_cast<QVBoxLayout *>(section->layout());

    auto *header = new PlainButton;
    header->setObjectName(u"velmoSectionHeader"_s);
    header->setAccessibleName(title);
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    applyTextStyle(titleLabel, m_condensed ? TextStyle::Subheadline : TextStyle::Title3,
                   {m_condensed ? QFont::Black : QFont::Bold});
    applyAccentTone(titleLabel);
    auto *chevron = new SymbolView(isCollapsed ? u"chevron.right"_s : u"chevron.down"_s, 0);
    applyTextStyle(chevron, TextStyle::Caption, {QFont::Bold});
    applyTone(chevron, TextTone::Secondary);
    header->addToRow(titleLabel, 1);
    header->addToRow(chevron);
    // Queued so toggleSection, whose rebuild discards this header, runs after the click has been
    // delivered rather than inside it.
    connect(header, &QAbstractButton::clicked, this,
            [this, title, isCollapsed] { toggleSection(title, isCollapsed); }, Qt::QueuedConnection);
    sectionColumn->addWidget(header);
    column->addWidget(section);
    // A folded section returns nullptr and gets no content widget; callers add rows only when a
    // layout comes back.
    if (isCollapsed)
        return nullptr;

    auto *content = new QWidget;
    content->setObjectName(u"velmoSectionContent"_s);
    // The text style is set on the container so rows made by textRow take the section's size.
    applyTextStyle(content, m_condensed ? TextStyle::Caption : TextStyle::Callout);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(m_condensed ? 4 : 16, 0, 0, 0);
    rows->setSpacing(8);
    sectionColumn->addWidget(content);
    return rows;
}

void VelmoView::addCoreSections(QVBoxLayout *column)
{
    // The greeting stands outside any section, so it cannot be folded and is not in sectionTitles.
    if (m_content.greeting) {
        QLabel *greeting = styledRow(u"🌅 "_s + *m_content.greeting,
                                     m_condensed ? TextStyle::Headline : TextStyle::Title3, {QFont::Bold});
        greeting->setObjectName(u"velmoGreeting"_s);
        column->addWidget(greeting);
    }
    // Weather needs both the showWeather flag and weather content.
    if (m_showWeather && m_content.weather) {
        if (QVBoxLayout *rows = addSection(column, weatherTitle)) {
            rows->addWidget(textRow(m_content.weather->location + u": "_s + m_content.weather->summary));
            QLabel *line = textRow(weatherLine(*m_content.weather));
            applyTone(line, TextTone::Secondary);
            rows->addWidget(line);
        }
    }
    if (!m_content.onYourPlate.isEmpty()) {
        if (QVBoxLayout *rows = addSection(column, plateTitle)) {
            for (const QString &line : m_content.onYourPlate)
                rows->addWidget(textRow(bulleted(line)));
        }
    }
    if (!m_content.news.isEmpty()) {
        if (QVBoxLayout *rows = addSection(column, newsTitle))
            addNewsRows(rows);
    }
    // The teams section appears whenever sports data exists, even with no teams, in which case it
    // shows a hint to add them.
    if (m_content.sports) {
        if (QVBoxLayout *rows = addSection(column, teamsTitle)) {
            for (const VelmoTeamUpdate &team : m_content.sports->nyTeams)
                rows->addWidget(textRow(teamLine(team)));
            if (m_content.sports->nyTeams.isEmpty()) {
                QLabel *hint = textRow(u"Add your teams to track — Settings → Velmo → Sports teams"_s);
                applyTone(hint, TextTone::Secondary);
                rows->addWidget(hint);
            }
        }
    }
}

void VelmoView::addNewsRows(QVBoxLayout *rows)
{
    const QList<NewsGroup> groups = newsGroups(m_content.news);
    // The limit counts category groups, not headlines, e.g. with 5 groups and a limit of 3, three
    // groups show with all their items and the button offers 2 more.
    const qsizetype shown = m_newsExpanded ? groups.size() : std::min<qsizetype>(groups.size(), newsGroupLimit);
    for (qsizetype g = 0; g < shown; ++g) {
        const NewsGroup &group = groups.at(g);
        if (group.category) {
            QLabel *header = styledRow(*group.category, TextStyle::Subheadline, {QFont::Bold});
            header->setObjectName(u"newsCategory"_s);
            header->setContentsMargins(0, 2, 0, 0);
            applyAccentTone(header);
            rows->addWidget(header);
        }
        for (const VelmoNewsItem &item : group.items) {
            // Without a valid link the headline is neither underlined nor clickable.
            const std::optional<QUrl> link = newsLink(item);
            auto *stack = new QWidget;
            auto *lines = new QVBoxLayout(stack);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            auto *headline = new QWidget;
            auto *headlineRow = new QHBoxLayout(headline);
            headlineRow->setContentsMargins(0, 0, 0, 0);
            headlineRow->setSpacing(4);
            headlineRow->addWidget(textRow(u"•"_s), 0, Qt::AlignTop);
            QLabel *text = textRow(item.headline);
            text->setObjectName(u"newsHeadline"_s);
            headlineRow->addWidget(text, 1);
            if (link) {
                text->setFont(onlyFlag(&QFont::setUnderline));
                applyAccentTone(text);
                auto *arrow = new SymbolView(u"arrow.up.right"_s, 0);
                applyTextStyle(arrow, TextStyle::Caption2);
                applyAccentTone(arrow);
                headlineRow->addWidget(arrow, 0, Qt::AlignTop);
            }
            lines->addWidget(headline);
            if (item.summary && !item.summary->isEmpty()) {
                QLabel *summary = styledRow(*item.summary, TextStyle::Caption);
                summary->setContentsMargins(12, 0, 0, 0);
                applyTone(summary, TextTone::Secondary);
                lines->addWidget(summary);
            }
            if (item.source || item.date) {
                QLabel *meta = styledRow(newsMetaLine(item), TextStyle::Caption);
                meta->setContentsMargins(12, 0, 0, 0);
                applyTone(meta, TextTone::Secondary);
                lines->addWidget(meta);
            }
            // The whole item, headline, summary and meta line, becomes one button that opens the
            // URL; the tooltip shows the URL's full text.
            if (link) {
                auto *button = new PlainButton(0);
                button->setObjectName(u"newsLink"_s);
                button->setToolTip(link->toString());
                button->addToRow(stack, 1);
                connect(button, &QAbstractButton::clicked, this,
                        [url = *link] { DesktopOpener::instance().openUrl(url); });
                rows->addWidget(button);
            } else {
                stack->setObjectName(u"newsRow"_s);
                rows->addWidget(stack);
            }
        }
    }
    // The button appears whenever the groups exceed the limit, folded or expanded, so the list can
    // be shortened again.
    if (groups.size() > newsGroupLimit)
        addShowMore(rows, m_newsExpanded, groups.size() - newsGroupLimit, &VelmoView::setNewsExpanded);
}

void VelmoView::addShowMore(QVBoxLayout *rows, bool expanded, qsizetype hidden, void (VelmoView::*flip)(bool))
{
    auto *button = new PlainButton(4);
    button->setObjectName(u"showMore"_s);
    button->setContentsMargins(0, 2, 0, 0);
    QLabel *label = styledRow(showMoreText(expanded, hidden), TextStyle::Caption, {QFont::DemiBold});
    label->setWordWrap(false);
    auto *chevron = new SymbolView(expanded ? u"chevron.up"_s : u"chevron.down"_s, 0);
    applyTextStyle(chevron, TextStyle::Caption, {QFont::DemiBold});
    for (QWidget *part : {static_cast<QWidget *>(label), static_cast<QWidget *>(chevron)}) {
        // Label and chevron take the palette's highlight colour as their text colour, so they read
        // as a link.
        QPalette palette = part->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        part->setPalette(palette);
        button->addToRow(part);
    }
    button->row()->addStretch();
    button->setAccessibleName(label->text());
    // Queued so the rebuild triggered by flip happens after this button's click has been
    // delivered; expanded is the state at build time, and flip receives its opposite.
    connect(button, &QAbstractButton::clicked, this, [this, expanded, flip] { (this->*flip)(!expanded); },
            Qt::QueuedConnection);
    rows->addWidget(button);
}

void VelmoView::addPlusSections(QVBoxLayout *column)
{
    if (hasStories(m_content)) {
        if (QVBoxLayout *rows = addSection(column, sportsNewsTitle)) {
            const QStringList &stories = m_content.sports->bigStories;
            // Stories follow the news pattern but are limited one by one by storyLimit while
            // folded.
            const qsizetype shown = m_sportsExpanded ? stories.size() : std::min<qsizetype>(stories.size(), storyLimit);
            for (qsizetype i = 0; i < shown; ++i)
                rows->addWidget(textRow(bulleted(stories.at(i))));
            if (stories.size() > storyLimit)
                addShowMore(rows, m_sportsExpanded, stories.size() - storyLimit, &VelmoView::setSportsExpanded);
        }
    }
    if (nonEmpty(m_content.stocks)) {
        if (QVBoxLayout *rows = addSection(column, marketsTitle)) {
            // The market mood line, when present, comes before the tickers.
            if (m_content.marketMood) {
                QLabel *mood = textRow(*m_content.marketMood);
                applyTone(mood, TextTone::Secondary);
                rows->addWidget(mood);
            }
            for (const VelmoStock &stock : *m_content.stocks) {
                auto *row = new QWidget;
                row->setObjectName(u"stockRow"_s);
                auto *line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                auto *ticker = new QLabel(stock.ticker);
                ticker->setFont(onlyFlag(&QFont::setBold));
                line->addWidget(ticker);
                line->addStretch();
                auto *price = new QLabel(stockPriceText(stock.price));
                price->setObjectName(u"stockPrice"_s);
                line->addWidget(price);
                auto *change = new QLabel(stockChangeText(stock.changePercent));
                change->setObjectName(u"stockChange"_s);
                // A change of zero counts as up and shows green, matching stockChangeText's arrow.
                applyColorTone(change, stock.changePercent >= 0 ? SystemColor::Green : SystemColor::Red);
                line->addWidget(change);
                rows->addWidget(row);
            }
        }
    }
    if (m_content.velmoPlus) {
        // Each custom section is folded by its own title, so two custom sections with the same
        // title fold and open together.
        for (const VelmoPlusSection &custom : *m_content.velmoPlus) {
            QVBoxLayout *rows = addSection(column, custom.title);
            if (!rows)
                continue;
            auto *badge = new CapsuleLabel(u"Velmo Plus"_s);
            badge->setObjectName(u"velmoPlusBadge"_s);
            badge->setInsets(QMargins(6, 1, 6, 1));
            // Badge colours come from the brand accent of the palette current when the body is
            // built.
            badge->setFill(withOpacity(brandAccent(palette()), 0.12));
            badge->setTextColor(brandAccent(palette()));
            applyTextStyle(badge, TextStyle::Caption2, {QFont::Bold});
            rows->addWidget(badge, 0, Qt::AlignLeft);
            for (const QString &bullet : custom.bullets) {
                // An unavailable section's lines show as italic secondary text without a bullet
                // mark.
                QLabel *row = textRow(custom.unavailable ? bullet : bulleted(bullet));
                if (custom.unavailable) {
                    row->setFont(onlyFlag(&QFont::setItalic));
                    applyTone(row, TextTone::Secondary);
                }
                rows->addWidget(row);
            }
        }
    }
    if (nonEmpty(m_content.bets)) {
        if (QVBoxLayout *rows = addSection(column, betsTitle)) {
            for (const VelmoBet &bet : *m_content.bets) {
                auto *stack = new QWidget;
                auto *lines = new QVBoxLayout(stack);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(2);
                lines->addWidget(textRow(betLine(bet)));
                QLabel *detail = styledRow(betDetailLine(bet), TextStyle::Caption);
                applyTone(detail, TextTone::Secondary);
                lines->addWidget(detail);
                rows->addWidget(stack);
            }
        }
    }
    // Both commitment lists share one loop through pointers to their optional lists; the order
    // here is the order on screen.
    const std::pair<QString, const std::optional<QStringList> *> lists[] = {
        {committedTitle, &m_content.commitmentsDue},
        {waitingTitle, &m_content.waitingOn},
    };
    for (const auto &[title, list] : lists) {
        if (!nonEmpty(*list))
            continue;
        if (QVBoxLayout *rows = addSection(column, title)) {
            for (const QString &line : **list)
                rows->addWidget(textRow(bulleted(line)));
        }
    }
}

} // namespace velmo
