// The per-facility resets that corResetForTests() runs, each defined beside its facility.
#pragma once

namespace DrovaneEngine {

void memResetForTests();   // Memory.cpp: allocation-failure switch, mismatch counter
void strResetForTests();   // Translate.cpp: translation tables and locale
void conResetForTests();   // Console.cpp: once-only texts, guard breaches, capture, fatal hook, queue
void timResetForTests();   // Time.cpp: test clocks off
void mthResetForTests();   // Random.cpp: random seeds back to 1
void hvResetForTests();    // Handles.cpp: remapper removed
void corResetApplicationForTests();  // Application.cpp: exit code

}  // namespace DrovaneEngine
