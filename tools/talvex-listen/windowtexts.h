#pragma once

#include "statustexts.h"

#include <QString>

#include <array>

class RouterStatus;

// The 22 label texts as the window shows them after each record: a text that the
// window leaves unchanged (an hwRev code without a name) keeps its previous value, and
// before the first record every label shows "-".
class WindowTexts
{
public:
    WindowTexts();

    void show(const RouterStatus &status);

    const std::array<QString, StatusTexts::Count> &texts() const { return m_texts; }

private:
    std::array<QString, StatusTexts::Count> m_texts;
};
