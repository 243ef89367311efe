#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Releases what every TextMemo of the calling thread keeps. A caller that
// weighs memory per unit of work (a fuzz target, after each input) calls it
// when a unit ends.
void forgetTextMemos();

namespace detail {

// Links the memos of a thread, so that forgetTextMemos() reaches them.
class TextMemoLink
{
public:
    TextMemoLink();
    virtual ~TextMemoLink();
    TextMemoLink(const TextMemoLink &) = delete;
    TextMemoLink &operator=(const TextMemoLink &) = delete;

    virtual void forget() = 0;

private:
    friend void velmo::forgetTextMemos();
    TextMemoLink *m_next = nullptr;
};

} // namespace detail

// The last text a pure function of a text was asked about, with its answer.
// The keyword tier asks about the same message string many times over; a
// memo per thread (thread_local) answers the repeats at once. A text counts as
// the same only when it shares the kept string's buffer, which cannot change
// while the memo holds it (a write through any copy detaches first); long
// texts are not kept.
template <typename Value>
class TextMemo final : private detail::TextMemoLink
{
public:
    static constexpr qsizetype maxLength = 8192;

    // The answer for text: kept, or computed and kept. The reference holds
    // until the next call on this memo.
    template <typename Compute>
    const Value &get(const QString &text, Compute compute)
    {
        if (m_value && text.isSharedWith(m_text) && text.constData() == m_text.constData()
            && text.size() == m_text.size())
            return *m_value;
        m_value = compute();
        // A long text is not kept (a null string shares nothing).
        m_text = text.size() <= maxLength ? text : QString();
        return *m_value;
    }

private:
    void forget() override
    {
        m_text = QString();
        m_value.reset();
    }

    QString m_text;
    std::optional<Value> m_value;
};

} // namespace velmo
