#pragma once

#include <QString>

#include <stdexcept>

namespace wavepost {

// A failure reported by the serial or socket component, with the component's own description.
class ComponentError : public std::runtime_error
{
public:
    explicit ComponentError(const QString &description)
        : std::runtime_error(description.toStdString())
    {
    }
};

} // namespace wavepost
