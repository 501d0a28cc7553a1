#include "acceptencoding.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace {

// Weights in thousandths, as q-values are written: 0 to 1000.
constexpr int Unlisted = -1;

QByteArray trimmed(const QByteArray &text)
{
    // Only spaces and tabs are whitespace in a header (OWS).
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(start, end - start);
}

// "0", "0.5", "0.125", "1", "1.000": at most three decimals, and nothing above 1.
std::optional<int> qValue(const QByteArray &text)
{
    if (text.isEmpty() || (text[0] != '0' && text[0] != '1'))
        return std::nullopt;
    int thousandths = text[0] == '1' ? 1000 : 0;
    if (text.size() == 1)
        return thousandths;
    if (text[1] != '.' || text.size() > 5)
        return std::nullopt;
    int scale = 100;
    for (qsizetype i = 2; i < text.size(); ++i, scale /= 10) {
        if (text[i] < '0' || text[i] > '9' || (thousandths == 1000 && text[i] != '0'))
            return std::nullopt;
        thousandths += (text[i] - '0') * scale;
    }
    return thousandths;
}

// A coding token's characters (tchar).
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                                  || (c >= '0' && c <= '9');
        if (!alphanumeric && !QByteArray("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

struct Weights
{
    int gzip = Unlisted;
    int identity = Unlisted;
    int any = Unlisted;
};

// A coding listed twice weighs the lesser: a refusal is never overruled.
void weigh(int &weight, int q)
{
    weight = weight == Unlisted ? q : qMin(weight, q);
}

} // namespace

bool prefersGzip(const QByteArray &acceptEncoding)
{
    if (acceptEncoding.isNull())
        return false;
    Weights weights;
    for (const QByteArray &element : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = element.split(';');
        const QByteArray coding = trimmed(parts[0]).toLower();
        if (coding.isEmpty() && parts.size() == 1)
            continue; // an empty element, which lists allow
        if (!isToken(coding) || parts.size() > 2)
            continue;
        int q = 1000;
        if (parts.size() == 2) {
            const QByteArray weight = trimmed(parts[1]);
            if (!weight.startsWith("q=") && !weight.startsWith("Q="))
                continue;
            const std::optional<int> parsed = qValue(weight.mid(2));
            if (!parsed)
                continue;
            q = *parsed;
        }
        if (coding == "gzip" || coding == "x-gzip")
            weigh(weights.gzip, q);
        else if (coding == "identity")
            weigh(weights.identity, q);
        else if (coding == "*")
            weigh(weights.any, q);
    }
    const int gzip = weights.gzip != Unlisted ? weights.gzip : qMax(weights.any, 0);
    // Acceptable unless refused, if only below anything listed.
    const int identity = weights.identity != Unlisted ? weights.identity
                         : weights.any != Unlisted    ? weights.any
                                                      : 0;
    return gzip > 0 && gzip >= identity;
}
