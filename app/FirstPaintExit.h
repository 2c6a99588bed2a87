#pragma once

// A measuring aid for benchmarks and install tests: with TOLU_FIRST_PAINT_EXIT
// set in the environment, the program prints one line on standard error when
// its first window paints for the first time,
//
//   first-paint <window's object name> <CLOCK_MONOTONIC nanoseconds>
//
// and then quits with status 0. Without the variable it does nothing.

class QApplication;

// Watches the application's windows if the variable is set. Call before the
// first window is shown.
void exitAfterFirstPaintIfAsked(QApplication &app);
