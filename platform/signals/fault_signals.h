#pragma once

namespace wendrak {

/// Turns the processor's arithmetic faults (SIGFPE) into run-time errors:
/// a divide error is "Division by zero", an overflow "Overflow", any other
/// floating-point fault "Illegal function call".
/// Taken by SignalDispositions, which puts it back.
void take_fault_signal();

}  // namespace wendrak
