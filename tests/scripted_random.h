#pragma once

#include "random_source.h"

#include <QList>

// Hands out the numbers it was given, in order, then 0.
class ScriptedRandom : public RandomSource
{
public:
    void seedFromClock() override { ++seeds; }
    double next() override { return numbers.isEmpty() ? 0.0 : numbers.takeFirst(); }

    QList<double> numbers;
    int seeds = 0;
};
