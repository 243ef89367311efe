#pragma once

#include <QCoroTask>

#include <optional>

namespace velmo::test {

// Waits for a task whose value has no default (QCoro::waitFor needs one).
template<typename T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T> *sink) -> QCoro::Task<> {
        sink->emplace(co_await std::move(inner));
    }(std::move(task), &out));
    return std::move(*out);
}

} // namespace velmo::test
