#include "windowtexts.h"

WindowTexts::WindowTexts()
{
    m_texts.fill(QStringLiteral("-"));
}

void WindowTexts::show(const RouterStatus &status)
{
    for (int i = 0; i < StatusTexts::Count; ++i) {
        QString text = StatusTexts::valueLabels()[i].text(status);
        if (!text.isNull())
            m_texts[i] = std::move(text);
    }
}
