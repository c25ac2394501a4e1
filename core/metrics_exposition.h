#pragma once

#include "core/relay_statistics.h"

#include <QByteArray>
#include <QString>

namespace wavepost {

// What the metrics tell beside the counts: how the links stand and which program counts.
struct MetricsState
{
    bool serverLoggedIn = false;
    bool portOpen = false;
    // When the counting began, in milliseconds since 1970 (UTC).
    qint64 startTimeMs = 0;
    QString version;
};

// The counts in Prometheus's text exposition format 0.0.4, the same counts as the statistics line under
// Prometheus's names: every metric with its HELP and TYPE, every drop reason always present.
QByteArray metricsExposition(const RelayStatistics &statistics, const MetricsState &state);

// A label value as the format quotes it: backslash, double quote and line feed escaped.
QString escapedLabelValue(const QString &value);

} // namespace wavepost
