#include "windowtexts.h"

WindowTexts::WindowTexts()
{
    m_texts.fill(QStringLiteral("-"));
}

void WindowTexts::show(const RouterStatus &status)
{
    const std::array<QString, StatusTexts::Count> texts = StatusTexts::format(status);
    for (int i = 0; i < StatusTexts::Count; ++i) {
        if (!texts[i].isNull())
            m_texts[i] = texts[i];
    }
}
