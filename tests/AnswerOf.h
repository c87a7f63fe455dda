#pragma once

#include <QtTest>
#include <memory>
#include <optional>
#include <utility>

namespace fixture {

// Starts an asynchronous call (start gets the handler to hand it) and waits, the test's events going
// on, for its one answer; none when it did not come within timeoutMs. Tests may wait, the viewer not.
template <typename Answer, typename Start> std::optional<Answer> answerOf(Start start, int timeoutMs = 300000)
{
    auto answer = std::make_shared<std::optional<Answer>>();
    start([answer](const Answer &a) { *answer = a; });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, timeoutMs); // none in time: the caller says so
    return std::move(*answer);
}

} // namespace fixture
