#include "scenario.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<Scenario, const char *>, 4> &names()
{
    static const std::array<std::pair<Scenario, const char *>, 4> table = { {
            { Scenario::Normal, "normal" },
            { Scenario::Weak, "weak" },
            { Scenario::Flaky, "flaky" },
            { Scenario::Flood, "flood" },
    } };
    return table;
}

} // namespace

std::optional<Scenario> scenarioFromName(const QString &name)
{
    for (const auto &[scenario, text] : names()) {
        if (name == QLatin1String(text))
            return scenario;
    }
    return std::nullopt;
}

QString scenarioName(Scenario scenario)
{
    for (const auto &[candidate, text] : names()) {
        if (candidate == scenario)
            return QLatin1String(text);
    }
    return QString();
}
