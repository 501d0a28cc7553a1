#pragma once

#include <QString>

#include <optional>

// How the simulated router behaves: a good link, a weak one, one that garbles some of
// its datagrams, or a good link sending as fast as it can.
enum class Scenario { Normal, Weak, Flaky, Flood };

std::optional<Scenario> scenarioFromName(const QString &name);
QString scenarioName(Scenario scenario);
