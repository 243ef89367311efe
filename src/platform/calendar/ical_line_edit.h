#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Edits single properties of an iCalendar text in place. Every line the edit
// does not touch stays byte for byte as its writer left it (folding, order,
// line ends, list values), which a full re-serialisation would not keep.
namespace velmo::ical {

// One property of the component to set or to drop. The line is the whole
// unfolded content line, such as "DUE;TZID=Europe/Berlin:20260120T093000";
// none drops the property.
struct PropertyEdit
{
    QByteArray name; // upper case
    std::optional<QByteArray> line;
};

// The unfolded content lines of the component's own properties (not those of
// its alarms), of the first component of this kind with this UID that is not
// an override; none when there is none.
std::optional<QList<QByteArray>> componentLines(const QByteArray &text, const QByteArray &component, const QString &uid);

// The text with the edits applied to that component: the first line of a
// property is replaced where it stands and its repeats dropped; a property
// the component lacks is added after its last property. New lines are folded
// at 75 octets and end as the component's own lines do. None when the text
// holds no such component.
std::optional<QByteArray> editComponent(const QByteArray &text, const QByteArray &component, const QString &uid,
                                        const QList<PropertyEdit> &edits);

// The upper-case name of an unfolded content line ("DUE" of "due;tzid=…:…").
QByteArray propertyName(const QByteArray &line);
// Its value: what follows the first colon outside a quoted parameter.
QByteArray propertyValue(const QByteArray &line);

} // namespace velmo::ical
