/*
 * A push button that draws its own content: a row of symbol, spinner and label, centred between
 * two stretches, laid out inside it. setBusy swaps the symbol for the spinner and the idle text
 * for the busy text, and keeps the accessible name and size in step. Once setProminent is called,
 * the accent palette is applied, and it is applied again on every application palette change.
 */
#include "screens/planning/narrative_button.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/components/busy_indicator.h"
#include "screens/common/components/symbol_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// colour at opacity over under, as one opaque colour.
QColor fadedOver(const QColor &colour, qreal opacity, const QColor &under)
{
    // Blends each channel linearly. For example, an accent red of 1.0 at 0.45 over a window red of
    // 0.2 gives 0.45 + 0.11 = 0.56. The result is fully opaque.
    const auto mix = [opacity](qreal top, qreal bottom) { return top * opacity + bottom * (1 - opacity); };
    return QColor::fromRgbF(float(mix(colour.redF(), under.redF())), float(mix(colour.greenF(), under.greenF())),
                            float(mix(colour.blueF(), under.blueF())));
}

} // namespace

NarrativeButton::NarrativeButton(const QString &symbol, const QString &idleText, const QString &busyText,
                                 QWidget *parent)
    : QPushButton(parent)
    , m_idleText(idleText)
    , m_busyText(busyText)
    , m_symbol(new SymbolView(symbol, 0))
    , m_spinner(busyIndicator())
    , m_label(new QLabel(idleText))
{
    setObjectName(u"narrativeButton"_s);
    // Not auto-default, so focus on this button does not make Return press it.
    setAutoDefault(false);
    setAccessibleName(idleText);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    row->addStretch(1);
    for (QWidget *part : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_spinner),
                          static_cast<QWidget *>(m_label)}) {
        // The parts ignore the mouse, so presses reach the button itself.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(part);
    }
    row->addStretch(1);
    m_label->setTextFormat(Qt::PlainText);
    m_spinner->hide();
    // The fixed policy, together with a minimumSizeHint equal to sizeHint, keeps layouts from
    // stretching or squeezing the button.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NarrativeButton::setBusy(bool busy)
{
    m_busy = busy;
    m_symbol->setVisible(!busy);
    m_spinner->setVisible(busy);
    m_label->setText(busy ? m_busyText : m_idleText);
    setAccessibleName(m_label->text());
    // The two texts differ in width, so the layout is told to ask for the new size.
    updateGeometry();
}

void NarrativeButton::setIdleText(const QString &text)
{
    m_idleText = text;
    // Applying the current state again shows the new text at once when idle and keeps the
    // accessible name in step.
    setBusy(m_busy);
}

QString NarrativeButton::label() const
{
    return m_label->text();
}

void NarrativeButton::setProminent()
{
    m_prominent = true;
    applyProminentPalette();
}

// The height is at least what a plain push button takes, so the button lines up with other
// buttons.
QSize NarrativeButton::sizeHint() const
{
    // The row's parts set the size; the style adds nothing around them.
    return layout()->sizeHint().expandedTo(QSize(0, QPushButton::sizeHint().height()));
}

QSize NarrativeButton::minimumSizeHint() const
{
    return sizeHint();
}

void NarrativeButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // An application palette change, such as a switch between light and dark, recomputes the
    // accent so the prominent fill follows it.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyProminentPalette();
}

void NarrativeButton::applyProminentPalette()
{
    if (!m_prominent)
        return;
    // The window colour to fade over is read from the application palette, because this widget's
    // own palette has been overwritten.
    const QPalette application = QGuiApplication::palette();
    const QColor accent = brandAccent(application);
    QPalette colours = palette();
    colours.setColor(QPalette::Button, accent);
    colours.setColor(QPalette::ButtonText, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::white);
    // The style paints a button's colour opaque: a see-through one would
    // look just like the enabled button.
    colours.setColor(QPalette::Disabled, QPalette::Button,
                     fadedOver(accent, 0.45, application.color(QPalette::Window)));
    // Disabled text keeps white at 80% opacity over the faded fill.
    colours.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(Qt::white, 0.8));
    setPalette(colours);
    // Under the application's style sheet a palette no longer passes down to
    // child widgets, so the parts take it themselves.
    for (QWidget *part : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_spinner), static_cast<QWidget *>(m_label)})
        part->setPalette(colours);
}

} // namespace velmo
