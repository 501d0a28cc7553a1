#pragma once

// The three grades of a link's signal-to-noise ratio that the window's SNR graph shows as
// colours. Everything else that grades an SNR (the dashboard, the alert rules and their
// tests) takes its thresholds and colours from here.
namespace SnrGrade {

enum class Grade { Poor, Fair, Good };

inline constexpr int GoodFromDb = 15;
inline constexpr int FairFromDb = 8;

struct Rgb
{
    int red;
    int green;
    int blue;
};

constexpr Grade grade(int snrDb)
{
    if (snrDb >= GoodFromDb)
        return Grade::Good;
    if (snrDb >= FairFromDb)
        return Grade::Fair;
    return Grade::Poor;
}

constexpr Rgb color(Grade grade)
{
    switch (grade) {
    case Grade::Good:
        return { 0, 160, 0 };
    case Grade::Fair:
        return { 128, 128, 0 };
    case Grade::Poor:
        break;
    }
    return { 160, 0, 0 };
}

// The colour's name, for texts that describe the graph.
constexpr const char *colorName(Grade grade)
{
    switch (grade) {
    case Grade::Good:
        return "green";
    case Grade::Fair:
        return "olive";
    case Grade::Poor:
        break;
    }
    return "red";
}

} // namespace SnrGrade
