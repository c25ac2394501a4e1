#pragma once

// What a fake component is told to fail: per operation, a description and how many calls in a row. The
// operations are an enum of the interface's members, so a misspelt one does not compile.
#include "components/component_error.h"

#include <QMap>
#include <QString>

namespace wavepost {

template <typename Operation>
class FailureScript
{
public:
    // The next `times` calls of `operation` (-1 = every call) throw ComponentError(description) before
    // they do anything.
    void failOn(Operation operation, const QString &description, int times = -1)
    {
        m_failures.insert(operation, Failure{description, times});
    }
    void clearFailure(Operation operation) { m_failures.remove(operation); }
    void clearFailures() { m_failures.clear(); }

protected:
    // Called by the fake at the start of each scripted member.
    void check(Operation operation)
    {
        auto it = m_failures.find(operation);
        if (it == m_failures.end())
            return;
        const QString description = it->description;
        if (it->times > 0 && --it->times == 0)
            m_failures.erase(it);
        throw ComponentError(description);
    }

private:
    struct Failure
    {
        QString description;
        int times = -1;
    };

    QMap<Operation, Failure> m_failures;
};

} // namespace wavepost
