#pragma once

#include <QString>

namespace velmo {

// One spreadsheet cell: text, a number, or nothing (which still takes its
// column).
class XLSXCell
{
public:
    enum class Kind { Text, Number, Empty };

    XLSXCell() = default;
    static XLSXCell text(QString text);
    static XLSXCell number(double value);
    static XLSXCell empty() { return {}; }

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    // The payloads; only the one of the cell's kind is meaningful.
    const QString &textValue() const { return m_text; }
    double numberValue() const { return m_number; }

    // Same kind and equal payload; a NaN number equals nothing.
    friend bool operator==(const XLSXCell &a, const XLSXCell &b);

private:
    Kind m_kind = Kind::Empty;
    QString m_text;
    double m_number = 0.0;
};

} // namespace velmo
