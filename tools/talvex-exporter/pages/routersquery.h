#pragma once

#include "httppage.h"
#include "snrgrade.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <variant>

// What a request for /api/routers asks for, from its query arguments: which routers
// (by state, grade, a search text and addresses), in which order, which stretch of them,
// and with or without their graphs; or the fleet's summary alone.
struct RoutersQuery
{
    enum class State { Any, Connected, NotConnected };
    // Worst: not connected first, then the lowest SNR. Ties go by address.
    enum class Sort { Worst, Address, Ssid, State, Snr, Download, Upload, LastSeen };

    // Bounds of what one answer holds, so that it stays small whatever the fleet.
    static constexpr int MaxLimit = 200;
    static constexpr int DefaultLimit = 50;
    static constexpr int MaxAddresses = 24;
    static constexpr int MaxSearchLength = 64;

    State state = State::Any;
    // Which grades pass; all by default.
    std::array<bool, 3> grades { true, true, true };
    // Part of the address or the SSID, in any case; empty: any.
    QString search;
    // Empty: any.
    QList<quint32> addresses;
    Sort sort = Sort::Worst;
    bool descending = false;
    int offset = 0;
    int limit = DefaultLimit;
    bool graphs = false;
    bool summaryOnly = false;

    bool passesGrade(SnrGrade::Grade grade) const { return grades[size_t(grade)]; }
    // The same for every set of arguments that asks for the same answer.
    QByteArray key() const;
};

// The query the arguments give, or why they give none (one line).
std::variant<RoutersQuery, QByteArray> parseRoutersQuery(const QueryArguments &arguments);
