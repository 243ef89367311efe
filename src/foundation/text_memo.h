#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace velmo {

// The last text a pure function of a text was asked about, with its answer.
// The keyword tier asks about the same message string many times over; a
// memo per thread (thread_local) answers the repeats at once. A text counts as
// the same only when it shares the kept string's buffer, which cannot change
// while the memo holds it (a write through any copy detaches first); long
// texts are not kept.
template <typename Value>
class TextMemo
{
public:
    static constexpr qsizetype maxLength = 8192;

    template <typename Compute>
    Value get(const QString &text, Compute compute)
    {
        if (m_value && text.isSharedWith(m_text) && text.constData() == m_text.constData()
            && text.size() == m_text.size())
            return *m_value;
        Value value = compute();
        if (text.size() <= maxLength) {
            m_text = text;
            m_value = value;
        }
        return value;
    }

private:
    QString m_text;
    std::optional<Value> m_value;
};

} // namespace velmo
