#pragma once

#include <QChar>
#include <QStringView>

namespace tarnwick::common {

// The Unicode scalar values of a string; a lone surrogate stands for itself.
class CodePoints
{
public:
    explicit CodePoints(QStringView text)
        : m_text(text)
    {
    }

    bool hasNext() const { return m_at < m_text.size(); }

    char32_t next()
    {
        const QChar c = m_text[m_at++];
        if (c.isHighSurrogate() && m_at < m_text.size() && m_text[m_at].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text[m_at++]);
        return c.unicode();
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace tarnwick::common
