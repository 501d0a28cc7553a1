#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// A share of one core's time for some costly work, kept as an allowance: it grows by a
// `divisor`th of the time that passes, up to `reserveNs`, and shrinks by what the work
// takes. Work may start while the allowance exceeds what is already promised to work
// under way, so that over any stretch the work takes at most its share, plus the reserve.
// For one thread.
class TimeShare
{
public:
    TimeShare(int divisor, qint64 reserveNs);

    // Whether work may start now, `promisedNs` of it being on its way already.
    bool allows(qint64 promisedNs = 0);
    // Takes what a piece of work took out of the allowance.
    void spend(qint64 ns);

private:
    void refill();

    int m_divisor;
    qint64 m_reserveNs;
    QElapsedTimer m_clock;
    qint64 m_refilledNs = 0;
    qint64 m_allowanceNs;
};
