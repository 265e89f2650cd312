#pragma once

// Deadlines for what should happen soon; generous, since a loaded machine starts Qt slowly.
constexpr int SoonMilliseconds = 15000;
// How long a program that must keep running is watched.
constexpr int QuietMilliseconds = 400;
