/*
 * Turns a caught exception into text and builds the one-line error form that is logged.
 */
#include "core/guard.h"

namespace wavepost {

QString describeCurrentException()
{
    try {
        // Needs an exception being handled: without one, a bare throw ends the program through
        // std::terminate.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString errorLine(const QString &label, const QString &description)
{
    return QStringLiteral("<ERROR> ") + label + QStringLiteral(" (") + description + QStringLiteral(")");
}

} // namespace wavepost
